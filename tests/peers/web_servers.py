"""A real web server and a real forward proxy, run on loopback with files of their own."""

import base64
import contextlib
import hashlib
import os
import signal
import socket
import subprocess
import time

USER, PASSWORD = "ada", "s3cret-word"
APACHE_MODULES = (
    "mpm_event authn_core authn_file authz_core authz_user auth_basic auth_digest proxy proxy_http"
    " proxy_connect"
).split()


@contextlib.contextmanager
def daemon(start, probe_timeout=60):
    """Yields the port of the server that `start(port)` launches, once it listens there."""
    for _ in range(5):  # another process may take the port first
        with socket.create_server(("127.0.0.1", 0)) as placeholder:
            port = placeholder.getsockname()[1]
        process = start(port)
        try:
            deadline = time.monotonic() + probe_timeout
            while process.poll() is None and time.monotonic() < deadline:
                with socket.socket() as probe:
                    listening = probe.connect_ex(("127.0.0.1", port)) == 0
                if listening:
                    yield port
                    return
                time.sleep(0.02)
        finally:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    raise RuntimeError(f"{process.args} does not start")


def launch(*command):
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True)


def apache(directory, settings):
    """Apache with the password files of both schemes and `settings`, a text with {port}."""
    directory.chmod(0o755)  # under root, Apache works as nobody
    sha1 = base64.b64encode(hashlib.sha1(PASSWORD.encode()).digest()).decode()
    (directory / "basic").write_text(f"{USER}:{{SHA}}{sha1}\n")
    md5 = hashlib.md5(f"{USER}:sync:{PASSWORD}".encode()).hexdigest()
    (directory / "digest").write_text(f"{USER}:sync:{md5}\n")
    modules = "\n".join(
        f"LoadModule {name}_module /usr/lib/apache2/modules/mod_{name}.so" for name in APACHE_MODULES
    )

    def start(port):
        (directory / "apache.conf").write_text(
            f"""{modules}
            ServerName localhost
            Listen 127.0.0.1:{port}
            User #65534
            Group #65534
            PidFile {directory}/apache.pid
            ErrorLog {directory}/apache.log
            DefaultRuntimeDir {directory}
            StartServers 1
            {settings.format(port=port)}
            """
        )
        return launch("/usr/sbin/apache2", "-X", "-f", directory / "apache.conf")

    return daemon(start)


def guarded(section, directory, scheme):
    """A section that asks for USER and PASSWORD."""
    name = section.split()[0]
    return f"""<{section}>
              AuthType {scheme}
              AuthName sync
              AuthUserFile {directory}/{scheme}
              Require valid-user
            </{name}>"""


def reverse_proxy(directory, backend_port):
    """Apache in front of the backend. The paths /basic and /digest ask for USER and PASSWORD."""
    guards = "\n".join(guarded(f"Location /{scheme}", directory, scheme) for scheme in ("basic", "digest"))
    return apache(directory, f"ProxyPass / http://127.0.0.1:{backend_port}/\n{guards}")


def digest_proxy(directory):
    """Apache as a forward proxy, tunnels included, that asks for USER and PASSWORD by Digest."""
    return apache(directory, "ProxyRequests On\nAllowCONNECT 1-65535\n"
                  + guarded('Proxy "*"', directory, "digest"))  # fmt: skip


def forward_proxy(directory, authenticate=False):
    """Tinyproxy, which with `authenticate` asks for USER and PASSWORD."""

    def start(port):
        (directory / "tinyproxy.conf").write_text(
            f'Port {port}\nListen 127.0.0.1\nLogFile "{directory}/tinyproxy.log"\nLogLevel Error\n'
            + (f"BasicAuth {USER} {PASSWORD}\n" if authenticate else "")
        )
        return launch("/usr/bin/tinyproxy", "-d", "-c", directory / "tinyproxy.conf")

    return daemon(start)
