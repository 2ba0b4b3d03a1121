"""PHP pages served through the module."""

import http.client
import json
import os

import pytest
from peers.extenv_server import ExtenvServer, php_environment
from peers.php_web_server import php_web_server
from support.build import LIB

SHOW_INPUT = """<?php
foreach ($_FILES as &$file) {
    header('X-Upload: ' . $file['tmp_name']);
    $file['tmp_name'] = md5_file($file['tmp_name']);
}
$headers = array_filter($_SERVER, fn($k) => preg_match('/^(HTTP_[AX]|CONTENT_)/', $k), 2);
ksort($headers);
echo json_encode([$_GET, $_POST, $_COOKIE, $_FILES, $_REQUEST, $headers,
                  md5(file_get_contents('php://input'))]);
"""
FORM = "application/x-www-form-urlencoded"
MULTIPART = (
    b'--b\r\nContent-Disposition: form-data; name="note"\r\n\r\nhello\r\n'
    b'--b\r\nContent-Disposition: form-data; name="up"; filename="a.bin"\r\n\r\n'
    + bytes(range(256)) * 100
    + b"\r\n--b--\r\n"
)


@pytest.fixture
def server(tmp):
    with ExtenvServer(tmp) as started:
        yield started
        assert started.stop() == (0, "0")


@pytest.fixture
def serve(server, tmp):
    def serve_code(code, **request):
        (tmp / "page.php").write_text("<?php " + code)
        return server.http(tmp / "page.php", **request)

    return serve_code


def test_input_arrays_equal_those_of_the_built_in_web_server(server, tmp):
    requests = [
        ("POST", "/page.php?k=get&m[a]=1", {"content-type": FORM}, b"k=post&m[b]=2&s=%27+%5C"),
        ("GET", "/page.php?a=1&b&c[]=2&c[]=3", {"cookie": "id=7; a=x%20y", "X-A.b": "c"}, b""),
        ("POST", "/page.php", {"Content-Type": "multipart/form-data; boundary=b"}, MULTIPART),
        ("PUT", "/page.php", {"Content-Type": "application/json"}, b"[1]" * 10000),
        ("GET", "/page.php", {}, b""),
    ]
    (tmp / "page.php").write_text(SHOW_INPUT)
    uploads = []
    with php_web_server(tmp) as port:
        for method, url, headers, body in requests:
            length = "content-length" if method == "PUT" else "Content-Length"  # names have no case
            headers = {**headers, length: len(body), "Accept-Encoding": "identity"}
            peer = http.client.HTTPConnection("127.0.0.1", port)
            peer.request(method, url, body, headers)
            block = "".join(f"{name}: {value}\r\n" for name, value in headers.items())
            reply = server.http(tmp / "page.php", method, url, block, body)
            assert json.loads(reply.body) == json.load(peer.getresponse())
            uploads += [value for name, value in reply.headers if name == "X-Upload"]
    assert len(uploads) == 1 and not os.path.exists(uploads[0])


def test_server_variables(server, serve):
    server.auth_type = "Basic"
    headers = "Host:\t h\nauthorization: a\nProxy-Authorization: b\n@Own: 1\nBad line\nAccept: x"
    reply = serve("echo json_encode([$_SERVER, $_ENV]);", url="/x.php?a=1&b", headers=headers)
    variables, environment = json.loads(reply.body)
    assert environment == [] and variables.pop("REQUEST_TIME") > 0
    assert variables == {
        "SERVER_SOFTWARE": "Quendra 16.0.0",
        "SERVER_NAME": "localhost",
        "SERVER_PORT": "8080",
        "REMOTE_ADDR": "127.0.0.1",
        "AUTH_TYPE": "Basic",
        "REMOTE_USER": "DBA",
        "GATEWAY_INTERFACE": "CGI/1.1",
        "SERVER_PROTOCOL": "HTTP/1.1",
        "REQUEST_METHOD": "GET",
        "QUERY_STRING": "a=1&b",
        "HTTP_HOST": "h",
        **dict.fromkeys(["PATH_INFO", "PATH_TRANSLATED", "SCRIPT_NAME", "PHP_SELF"], "/x.php"),
    }


def test_response_headers_arrive_unchanged(serve):
    reply = serve(r"""header("X-O'Brien:   a\\'); drop table t; --\\x41\tz"); header('No colon');
                      header_remove('X-Gone'); header_remove(); echo 'a'; header('X-Late: 1');""")
    assert reply.headers[0] == ("X-O'Brien", r"a\'); drop table t; --\x41" + "\tz")
    assert not {"No colon", "X-Gone", "X-Late"} & set(dict(reply.headers))
    assert b"headers already sent" in reply.body


@pytest.mark.parametrize("version, status", [("HTTP/1.0", 302), ("HTTP/1.1", 303), ("HTTP/2", 303)])
def test_a_redirect_follows_the_protocol_version(serve, version, status):
    assert serve("header('Location: /a');", method="PUT", version=version).status == status


def test_nothing_of_one_request_reaches_the_next(serve):
    assert serve("echo 'hidden';", method="HEAD").body == b""
    assert serve("http_response_code(404); ob_start(); echo 'gone';").body == b"gone"
    serve("$GLOBALS['in'] = fopen('php://input', 'r'); header('HTTP/1.1 410 Gone');", body=b"old")
    reply = serve("echo get_resource_type($GLOBALS['in']), count($_GET);")
    assert (reply.status, reply.body) == (200, b"Unknown0")


def test_a_second_request_in_one_call_replaces_the_first(serve):
    code = """$url = '/b?n=2'; quendra_extenv_start_http('GET', $url, 'HTTP/1.1', '', '');
              echo $url, json_encode($_REQUEST);"""
    reply = serve(code, method="POST", headers=f"Content-Type: {FORM}", body=b"m=1")
    assert reply.body == b'/b?n=2{"n":"2"}'


def test_the_request_of_another_web_server_is_left_alone(tmp):
    (tmp / "page.php").write_text("<?php quendra_extenv_force_exit(); echo 'still here';")
    module = f"extension={LIB}/phpextenv.so"
    with php_web_server(tmp, "-d", module, environment=php_environment()) as port:
        peer = http.client.HTTPConnection("127.0.0.1", port)
        peer.request("GET", "/page.php")
        assert peer.getresponse().read() == b"still here"
