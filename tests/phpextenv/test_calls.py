"""The module's life cycle, and PHP code called as a procedure."""

import json

import pytest
from peers.extenv_server import CONNECTION, ExtenvServer, php_command, php_environment
from support.build import run


@pytest.fixture
def server(tmp):
    with ExtenvServer(tmp) as started:
        yield started
        assert started.stop(7) == (0, "7")


def php(code):
    result = run(*php_command("-r", code), env=php_environment())
    assert result.stderr == ""
    return result.stdout


def evaluate(server, expression, *arguments):
    reply = server.run(f"echo json_encode({expression}); return 0;", *arguments)
    assert reply.result == 0
    return json.loads(reply.body)


def test_loads_with_its_functions_and_constants():
    functions, constants = json.loads(
        php("""$e = new ReflectionExtension('quendra_extenv');
               echo json_encode([array_keys($e->getFunctions()), $e->getConstants()]);""")
    )
    assert [name.removeprefix("quendra_extenv_") for name in functions] == (
        "start get_conn get_code get_args set_output set_error get_error log_error start_http"
        " force_exit"
    ).split()
    assert constants == {
        "QUENDRA_EE_BAD_BODY": 17405,
        "QUENDRA_EE_BAD_OPTION": 17406,
        "QUENDRA_EE_BAD_ARG_LIST": 17407,
        "QUENDRA_EE_UNKNOWN_KEY": 17408,
        "QUENDRA_EE_PARSE_ERROR": 18022,
    }


def test_outside_the_runtime_everything_is_null():
    output = php("""echo json_encode([
        quendra_extenv_get_conn(), quendra_extenv_get_code('a'), quendra_extenv_set_output([1]),
        quendra_extenv_get_args('I', 1, false), quendra_extenv_set_error('a'),
        quendra_extenv_log_error('a'), quendra_extenv_get_error(1), quendra_extenv_force_exit(),
        quendra_extenv_start_http('GET', '/', '', '', '')]);""")
    assert json.loads(output) == [None] * 9


def test_start_refuses_a_wrong_count_and_hides_the_password():
    assert "Wrong parameter count" in php("var_dump(quendra_extenv_start(1, 2, 3, 4));")
    assert php("var_export(quendra_extenv_start('f', '/no/socket', 'a', 'b', 'c'));") == "false"
    trace = php("""try { quendra_extenv_start(new stdClass, '', '', 'someone', 'hidden'); }
                   catch (Error $e) { echo $e->getTraceAsString(); }""")
    assert "someone" in trace and "hidden" not in trace


def test_login(tmp):
    with ExtenvServer(tmp, password="wrong") as refused:
        assert refused.login[:5] == [b"shop", b"DBA", b"wrong", b"-1", b"0"]
        assert {b"0=S", b"624=B", b"616=I", b"608=D"} < set(refused.login[5:])
        assert refused.finish() == (0, "false")


@pytest.mark.parametrize(
    "request_, expected",
    [
        ("'IDBS', 4, false", [None, -2147483648, 0.1, True, "ab"]),
        ("'SDBSII', 5, true", [None, "-2147483648", 0.1, True, "ab", None]),
        ("'', 0, false", []),
        ("'', -1, true", []),
        ("'I', 2, false", None),
        ("'I', 1, true", None),
        ("'X', 1, false", None),
        ("'IIII', 4, false", None),
        ("'SSSSSS', 6, false", None),
    ],
)
def test_arguments(server, request_, expected):
    arguments = (-(2**31), 0.1, 1, "ab", None)
    assert evaluate(server, f"quendra_extenv_get_args({request_})", *arguments) == expected


@pytest.mark.parametrize(
    "types, values, expected",
    [
        ("'SI', 1, true", "[42, 'x']", [b"x", b"42"]),
        ("'S', 1, false", "[42, 'x']", [b"x"]),
        ("'DBS', 2, true", "[null, 1 / 3, 'yes']", [b"0.3333333333333333", b"1", b""]),
        ("'I', 0, true", "[-2147483648]", [b"-2147483648"]),
        ("'I', 0, true", "[2147483648]", None),
        ("'I', 0, true", "[2.0 ** 64]", None),
        ("'SI', 1, true", "[42]", None),
    ],
)
def test_output(server, types, values, expected):
    reply = server.run(
        f"quendra_extenv_get_args({types}); return quendra_extenv_set_output({values});", 1, 1
    )
    assert (reply.result, reply.values) == ((0, expected) if expected else (-1, []))


def test_binary_text_outgrows_its_buffer_twice(server):
    data = bytes(range(256))
    reply = server.run(
        """$text = quendra_extenv_get_args('S', 1, false)[1];
           quendra_extenv_set_output([0, $text . $text]);
           return quendra_extenv_set_output([0, str_repeat($text, 1000)]);""",
        data,
    )
    assert reply.values == [data * 1000]


def test_services_of_the_runtime(server):
    server.code["lib.php"] = "<?php // library"
    assert evaluate(
        server,
        """[quendra_extenv_get_conn(), quendra_extenv_get_code('lib.php'),
            quendra_extenv_get_code('none'), quendra_extenv_start(1, 2, 3, 4, 5),
            str_contains(quendra_extenv_get_error(QUENDRA_EE_BAD_BODY), 'body')]""",
    ) == [CONNECTION, "<?php // library", None, False, True]

    reply = server.run("quendra_extenv_set_error('no'); quendra_extenv_log_error('a'); return 3;")
    assert (reply.result, reply.error, reply.body) == (-1, b"no", b"a")
    info = server.run("(new ReflectionExtension('quendra_extenv'))->info();")
    assert b"Database name" in info.body and b"shop" in info.body
    assert (info.result, info.error) == (-1, None)


def test_an_exception_fails_only_its_own_call(server):
    reply = server.run("throw new Exception('broken');")
    assert reply.result == -1 and b"broken" in reply.body
    assert server.run("syntax error").result == -1
    assert evaluate(server, "1 + 1") == 2


def test_functions_are_defined_anew_in_each_call(server):
    server.run("""class Lasting { static function call() { return f(); } }
                  $GLOBALS['closure'] = fn() => f();""")
    for n in range(5):
        reply = server.run(
            f"""function filler{n}() {{}}
                function f() {{ static $calls = 0; return {n} * 10 + $calls++; }}
                echo Lasting::call(), ' ', $GLOBALS['closure'](); return 0;"""
        )
        assert reply.body.decode() == f"{n * 10} {n * 10 + 1}"
    assert evaluate(server, "function_exists('f')") is False


@pytest.mark.parametrize(
    "define, use, expected",
    [
        ("function f($c) { echo $c; } spl_autoload_register('f');", "class_exists('A');", b"A"),
        ("function f() { yield 'B'; } $GLOBALS['g'] = f();", "echo $GLOBALS['g']->current();", b"B"),
        ("function f() { echo 'C'; } $GLOBALS['c'] = f(...);", "$GLOBALS['c']();", b"C"),
    ],
)
def test_a_removed_function_still_serves_those_who_hold_it(server, define, use, expected):
    server.run(define)
    server.run("function g($a) { return [$a, 'takes the freed memory']; } g(1);")
    assert server.run(use).body == expected


@pytest.mark.parametrize(
    "code, status", [("exit(4);", 4), ("trigger_error('fatal', E_USER_ERROR);", 255)]
)
def test_leaving_in_the_middle_of_a_call(tmp, code, status):
    with ExtenvServer(tmp) as server:
        reply = server.run(f"quendra_extenv_start_http('GET', '/', '', '', ''); echo 'bye'; {code}")
        assert reply.result is None and reply.body.startswith(b"bye")
        assert server.finish() == (status, "")


def test_force_exit_ends_the_runtime_after_the_call(tmp):
    with ExtenvServer(tmp) as server:
        reply = server.run("""quendra_extenv_start_http('GET', '/', 'HTTP/1.1', 'A: b', '');
                              http_response_code(503); quendra_extenv_force_exit(); return 0;""")
        assert (reply.result, reply.status) == (0, 503)
        assert server.finish() == (0, "0")


@pytest.mark.parametrize("garbage", [b"", b"\x05\0\0\0C\x09\0\0\0", b"\xff\xff\xff\xffC"])
def test_a_failing_server_ends_the_process(tmp, garbage):
    with ExtenvServer(tmp) as server:
        server.socket.sendall(garbage)
        server.hang_up()
        assert server.finish() == (1, "")
