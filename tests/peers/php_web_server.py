"""PHP's own web server, as the yardstick for pages served through the module."""

import contextlib
import os
import re
import subprocess
import time


@contextlib.contextmanager
def php_web_server(root, *php_options, environment=None):
    """Serves the directory on loopback, and yields the port."""
    log = root / "web_server.log"
    with log.open("w") as output:
        command = ["php8.2", "-n", *php_options, "-q", "-S", "127.0.0.1:0", "-t", root]
        process = subprocess.Popen(command, env={**os.environ, **(environment or {})}, stdout=output, stderr=output)
    try:
        while not (started := re.search(r"127\.0\.0\.1:(\d+)\)", log.read_text())):
            assert process.poll() is None, log.read_text()
            time.sleep(0.01)
        yield int(started[1])
    finally:
        process.kill()
        process.wait()
