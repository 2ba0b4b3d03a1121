"""The server-mode service as a controlling client sees it: requests over a socket, the answers,
the events of the synchronizations it asks for, the event rows, and both ways of shutting down.

The synchronizations are played by the driver's stand-in worker through the schedule's interface;
what each one does is named by its remote user, "u=" (see server_mode_driver.cpp)."""

import re
import socket
import signal
import time

import pytest
from sync.server_mode.controller import ALL_EVENTS, PATIENCE, Service, credentials, request

SYNC_EVENTS = ["SS", "MG", "MG", "TI", "PI", "PI", "PI", "PT", "WA", "MC", "UT", "US", "UC", "DS",
               "DC", "SD"]


@pytest.fixture
def service(tmp_path):
    started = []

    def start(*options):
        started.append(Service(tmp_path, *options))
        return started[-1]

    yield start
    for each in started:
        each.kill()


def wait_for(svc, text):
    """Waits until the driver has printed a line holding `text`."""
    deadline = time.monotonic() + PATIENCE
    while not any(text in line for line in svc.lines):
        assert time.monotonic() < deadline, f"never printed {text!r}:\n{svc.output()}"
        time.sleep(0.01)


def codes(lines):
    return [code for code, _, _ in lines]


def conversation(client, bytewise):
    script = (request("HE", "h001", "2") + request("AC", "a001", credentials("amy", "Secret1"), "0")
              + request("RP", "r001") + request("PI", "p001") + request("SV", "v001", ALL_EVENTS)
              + request("SU", "s001", "u=rc3-" + "y" * 3000))
    client.send(script, bytewise=bytewise)
    # The request's report names the connection, which is all that differs.
    return [(c, h, [re.sub(r"connection \d+", "connection N", p) for p in ps])
            for c, h, ps in client.until("SD", "s001")]


def test_a_request_split_anywhere_reads_as_one_sent_whole(service):
    svc = service()
    whole, split = svc.connect(), svc.connect()
    answers = conversation(whole, bytewise=False)
    assert conversation(split, bytewise=True) == answers
    assert codes(answers[:5]) == ["HR", "AR", "ID", "PR", "SA"]
    assert [a[2] for a in answers[:5]] == [["0"], ["0"], [""], [], [""]]
    assert codes(answers[5:]) == SYNC_EVENTS
    # The option text, longer than the receive buffer and the inline parameter, arrived whole.
    assert answers[7][2] == ["remote user of 3004 bytes", "1000"]
    assert [a[2] for a in answers[5:] if a[0] == "PI"] == [["0"], ["250"], ["1000"]]
    assert answers[-1] == ("SD", "s001", ["3"])
    assert svc.stop() == 0


def test_each_client_gets_the_events_of_its_own_requests_in_order(service):
    svc = service()
    first, second = svc.connect(), svc.connect()
    for client in (first, second):
        client.login()
        client.send(request("SV", "v001", ALL_EVENTS))
    first.send(request("SU", "held", "u=hold"))
    assert first.read() == ("SA", "held", [""])
    wait_for(svc, "driver: holding")
    second.send(request("SY", "next", "", "u=rc2"))
    assert second.read() == ("SA", "next", [""])
    first.send(request("CS", "c001", "held", "1"))
    held = first.until("SD", "held")
    assert ("CS", "c001", ["2"]) in held and held[-1] == ("SD", "held", ["5"])
    assert {h for _, h, _ in held} == {"held", "c001"}
    mine = second.until("SD", "next")
    assert codes(mine) == SYNC_EVENTS and {h for _, h, _ in mine} == {"next"}
    assert mine[-1][2] == ["2"]
    assert svc.stop() == 0
    order = [line for line in svc.lines if "Synchronizing with options" in line]
    assert "connection 1 " in order[0] and "connection 2 " in order[1]


@pytest.mark.parametrize("pwd, change", [("", "0"), ("wrong", "0"), ("Other2", "0")])
def test_a_refused_login_answers_1_and_closes(service, pwd, change):
    svc = service()
    client = svc.connect()
    uid = "bob" if pwd == "Other2" else "amy"
    if pwd == "Other2":  # a good login of another user works, and asks for nothing more
        assert client.login(uid, pwd, change) == [("HR", "h001", ["0"]), ("AR", "a001", ["0"])]
        client.close()
        assert svc.stop() == 0
        return
    assert client.login(uid, pwd, change) == [("HR", "h001", ["0"]), ("AR", "a001", ["1"])]
    assert client.closed()
    again = svc.connect()
    assert again.login()[1] == ("AR", "a001", ["0"])
    assert svc.stop() == 0
    assert "was refused" in svc.output()


def test_a_login_may_move_the_local_connection_to_its_user(service):
    svc = service()
    client = svc.connect()
    assert client.login("bob", "Other2", "1")[1] == ("AR", "a001", ["0"])
    assert svc.stop() == 0
    assert "driver: connect as bob from the next connect" in svc.output()


@pytest.mark.parametrize("before_login, data, error", [
    (True, request("PI", "p001"), 1),
    (True, request("HE", "h001", "2") + request("PI", "p001"), 7),
    (True, request("HE", "h001", "2") + request("AC", "a001", "abc", "0"), 8),
    (True, request("HE", "h001", "2") + request("AC", "a001", "A" * 70000, "0"), 13),
    (True, request("HE", "h001", "2") + b"XYabcd", 6),
    (False, request("SV", "v001", "0120"), 5),
    (False, request("SV", "v001", "111111111"), 4),
    (False, request("SP", "s001", "colour", "red"), 9),
    (False, request("SP", "s001", "connection id", "12x"), 3),
    (False, request("AC", "a002", credentials("amy", "Secret1"), "11"), 11),
])
def test_a_protocol_error_closes_the_connection(service, before_login, data, error):
    svc = service()
    client = svc.connect()
    if not before_login:
        client.login()
    client.send(data)
    seen = []
    while (line := client.read()) is not None:
        seen.append(line)
    assert "PR" not in codes(seen)
    assert svc.stop() == 0
    assert f"Server-mode protocol error {error}:" in svc.output()


def test_cancel_answers_by_the_state_of_the_request(service):
    svc = service()
    client = svc.connect()
    client.login()
    client.send(request("SV", "v001", ALL_EVENTS) + request("SU", "run1", "u=hold"))
    client.until("SA", "run1")
    wait_for(svc, "driver: holding")
    client.send(request("SU", "wait", "u=rc0") + request("CS", "c001", "wait", "1"))
    assert client.until("SA", "wait")[-1][2] == [""]
    assert client.until("CS", "c001")[-1][2] == ["0"]  # queued: removed, it never runs
    client.send(request("CS", "c002", "none", "1") + request("CS", "c003", "run1", "0"))
    assert client.until("CS", "c002")[-1][2] == ["1"]
    assert client.until("CS", "c003")[-1][2] == ["3"]  # running, and it goes on
    client.send(request("CS", "c004", "run1", "1"))
    lines = client.until("SD", "run1")
    assert ("CS", "c004", ["2"]) in lines and lines[-1][2] == ["5"]
    assert svc.stop() == 0
    assert "driver: cancelled" in svc.output()
    assert sum("Synchronizing with options" in line for line in svc.lines) == 1


def test_shutdown_empty_runs_the_queue_first(service):
    svc = service()
    client, late = svc.connect(), svc.connect()
    late.login()
    client.login()
    client.send(request("SV", "v001", "01000010") + request("SU", "one1", "u=rc0")
                + request("SU", "two2", "u=rc4") + request("SD", "stop", "empty"))
    lines = client.until("ZZ", "stop")
    # The reader accepts two2 while the worker may already be starting one1, so
    # only each request's own order and the queue's order are fixed.
    events = [(c, h) for c, h, _ in lines if c not in ("WA", "ZA")]
    for handle in ("one1", "two2"):
        assert [c for c, h in events if h == handle] == ["SA", "SS", "SD"]
    assert events.index(("SD", "one1")) < events.index(("SS", "two2"))
    assert events[-1] == ("ZZ", "stop")
    assert codes(lines).count("ZA") == 1
    assert [p for c, _, p in lines if c == "SD"] == [["0"], ["4"]]
    assert client.closed()
    assert svc.wait() == 0
    assert "driver: exit 0" in svc.output()


def test_after_shutdown_no_request_is_taken(service):
    svc = service()
    client, other = svc.connect(), svc.connect()
    client.login()
    other.login()
    client.send(request("SV", "v001", ALL_EVENTS) + request("SU", "held", "u=hold"))
    client.until("SA", "held")
    wait_for(svc, "driver: holding")
    other.send(request("SU", "q001", "u=rc0") + request("SU", "q002", "u=rc0"))
    other.send(request("SV", "v001", "11000010") + request("SU", "q003", "u=rc0"))
    assert codes([other.read(), other.read(), other.read()]) == ["SA", "SA", "SA"]
    client.send(request("SD", "stop", "cln") + request("SU", "late", "u=rc0"))
    lines = client.until("ZZ", "stop")
    assert ("SA", "late", ["Server shutting down."]) in lines
    assert ("SD", "held", ["5"]) in lines and ("ZA", "stop", [""]) in lines
    # The queued requests never ran; the one that chose events hears why.
    theirs = []
    while (line := other.read()) is not None:
        theirs.append(line)
    assert [(c, h) for c, h, _ in theirs] == [("SS", "q003"), ("ER", "q003"), ("SD", "q003")]
    assert "shutting down" in theirs[1][2][0] and theirs[2][2] == ["5"]
    assert svc.wait() == 0
    assert "driver: stopped" in svc.output()
    assert sum("Synchronizing with options" in line for line in svc.lines) == 1


def test_za_comes_before_zz_however_late_the_reader_writes_it(service):
    # The driver's reader pauses after it has told the worker to stop; the worker, quick to stop,
    # must still leave ZA its place before ZZ closes the connection.
    svc = service("--slow-stop")
    client = svc.connect()
    client.login()
    client.send(request("SV", "v001", ALL_EVENTS) + request("SU", "held", "u=hold"))
    client.until("SA", "held")
    wait_for(svc, "driver: holding")
    client.send(request("SD", "stop", "cln"))
    lines = client.until("ZZ", "stop")
    assert ("ZA", "stop", [""]) in lines and ("SD", "held", ["5"]) in lines
    assert client.closed()
    assert svc.wait() == 0
    assert "driver: stopped" in svc.output()


@pytest.mark.parametrize("mode", ["cln", "empty"])
def test_a_request_after_sd_is_refused_before_zz_however_late_the_reader_takes_it(service, mode):
    # The driver's readers pause before each request they take once SD has come; the worker,
    # with nothing to run, ends the queue and shuts the service down meanwhile. The request read
    # with the SD must still hear that it was refused before ZZ closes the connection.
    svc = service("--slow-after-stop")
    client = svc.connect()
    client.login()
    client.send(request("SD", "stop", mode) + request("SU", "late", "u=rc0"))
    assert client.until("ZZ", "stop") == [
        ("ZA", "stop", [""]), ("SA", "late", ["Server shutting down."]), ("ZZ", "stop", [])]
    assert client.closed()
    assert svc.wait() == 0
    assert "Synchronizing with options" not in svc.output()


def test_a_request_read_as_the_host_stops_the_service_is_refused(service):
    # The host stops the worker, and the driver lines a request up right behind the worker's last
    # look at the queue. Nobody will run it, so it must not be accepted.
    svc = service("--late-request")
    holder, late = svc.connect(), svc.connect()
    holder.login()
    late.login()
    late.send(request("SV", "v001", ALL_EVENTS))
    svc.process.send_signal(signal.SIGTERM)
    wait_for(svc, "driver: stopping")
    holder.send(request("SD", "wait", "other"))
    wait_for(svc, "driver: holding the queue")
    late.send(request("SU", "late", "u=rc0"))
    theirs = []
    while (line := late.read()) is not None:
        theirs.append(line)
    assert theirs == [("SA", "late", ["Server shutting down."])]
    assert holder.until("ZZ", "wait") == [("ZA", "wait", [""]), ("ZZ", "wait", [])]
    assert svc.wait() == 0
    assert "Synchronizing with options" not in svc.output()


def test_a_connection_accepted_as_the_service_shuts_down_does_not_hold_it_up(service):
    # The driver's accepter starts the second connection's reader only once the worker has begun
    # to shut the service down. That connection says nothing; the shutdown must still end it.
    svc = service("--slow-accept")
    client = svc.connect()
    client.login()
    silent = svc.connect()
    wait_for(svc, "connection 2 was accepted")
    client.send(request("SD", "stop", "cln"))
    assert client.until("ZZ", "stop") == [("ZA", "stop", [""]), ("ZZ", "stop", [])]
    assert svc.wait() == 0
    assert silent.read() is None


@pytest.mark.parametrize("offline", ["u=rc0", "u=offline"])
def test_events_of_a_request_with_a_connection_id_become_rows(service, offline):
    svc = service()
    client = svc.connect()
    client.login()
    client.send(request("SP", "p001", "connection id", "7") + request("SV", "v001", ALL_EVENTS)
                + request("SU", "s001", offline))
    lines = client.until("SD", "s001")
    assert codes(lines) == ["SA", "SS", "SD"]
    # The rows are committed before SD reaches the client.
    rows = svc.rows.read_text().splitlines()
    results = [r.split(" ", 4)[4] for r in rows if r.startswith("row ")]
    assert results[0] == "DBSC_EVENTTYPE_SYNC_START" and results[-1] == "DBSC_EVENTTYPE_SYNC_DONE"
    assert "DBSC_EVENTTYPE_UPLOAD_SENT" in results and "DBSC_EVENTTYPE_PROGRESS_INDEX" in results
    assert all(r.split()[3] == "7" for r in rows if r.startswith("row "))
    sent = next(r.split()[1] for r in rows if r.endswith("DBSC_EVENTTYPE_UPLOAD_SENT"))
    assert [r for r in rows if r.startswith(f"parm {sent} ")] == [
        f"parm {sent} 0 3", f"parm {sent} 1 2", f"parm {sent} 2 1"]
    assert len(results) == len(SYNC_EVENTS)
    assert svc.stop() == 0


def test_a_message_cannot_forge_an_event(service):
    svc = service()
    client = svc.connect()
    client.login()
    client.send(request("SV", "v001", "00100010") + request("SU", "s001", "u=forge"))
    lines = client.until("SD", "s001")
    forged = [p for c, _, p in lines if c == "MG" and p[1] == "1001"]
    assert forged == [["first line\nSDabcd\n0\nlast line", "1001"]]
    assert codes(lines).count("SD") == 1
    assert svc.stop() == 0


def test_no_log_holds_a_password(service):
    svc = service("--verbose", "--profile", "prof=u=rc0;mp=Profile7")
    client = svc.connect()
    client.login("amy", "Secret1", "1")
    client.send(request("SV", "v001", ALL_EVENTS)
                + request("SY", "s001", "prof", "mp=Hidden9")
                + request("SU", "s002", "TarvosPwd=Hidden8;u=rc0"))
    client.until("SD", "s001")
    client.until("SD", "s002")
    assert svc.stop() == 0
    output = svc.output()
    assert "SERVER CMD" in output and "SERVER RESP" in output and "<1>: " in output
    for secret in ("Secret1", credentials("amy", "Secret1"), "Hidden9", "Hidden8", "Profile7"):
        assert secret not in output


def test_versions_above_2_are_refused(service):
    svc = service()
    client = svc.connect()
    client.send(request("HE", "h001", "3"))
    code, _, text = client.read()
    assert code == "HR" and "versions 0 to 2" in text[0]
    assert client.closed()
    assert svc.stop() == 0


def test_a_dead_server_answers_hello_with_1_and_shuts_down(service):
    svc = service("--dead")
    client = svc.connect()
    hello, login = client.login()
    assert hello == ("HR", "h001", ["1"])
    # The worker's shut-down may close the connection before the login that followed the hello
    # is read; if it is read, it is refused.
    assert login in (("AR", "a001", ["1"]), None)
    assert client.closed()
    assert svc.wait() == 0


def test_a_restarted_synchronization_starts_and_ends_once(service):
    svc = service()
    client = svc.connect()
    client.login()
    client.send(request("SV", "v001", "01000010") + request("SU", "s001", "u=restart"))
    assert codes(client.until("SD", "s001")) == ["SA", "SS", "WA", "SD"]
    assert svc.stop() == 0


def test_a_synchronization_stopped_as_it_restarts_starts_and_ends_once(service):
    # The worker is stopped while the synchronization asks for a restart: the shutdown ends the
    # request that it finds still in use, which had its SS already.
    svc = service()
    client = svc.connect()
    client.login()
    client.send(request("SV", "v001", "11000010") + request("SU", "s001", "u=holdrestart"))
    client.until("SA", "s001")
    wait_for(svc, "driver: holding")
    client.send(request("SD", "stop", "cln"))
    lines = [line for line in client.until("ZZ", "stop") if line[1] == "s001"]
    assert codes(lines) == ["SS", "ER", "SD"] and lines[2][2] == ["5"]
    assert svc.wait() == 0


@pytest.mark.parametrize("options, errors, rc", [
    (("nope", ""), ["The synchronization profile nope does not exist."], "1"),
    (("", "n=p1;n=p2"), ["A synchronization profile can define only one upload."], "1"),
    (("", "e='sch=EVERY:01:00'"), [], "0"),
])
def test_a_failed_request_ends_with_sd_and_the_next_one_runs(service, options, errors, rc):
    svc = service()
    client = svc.connect()
    client.login()
    client.send(request("SV", "v001", ALL_EVENTS) + request("SY", "bad1", *options)
                + request("SU", "good", "u=rc0") + request("SY", "none", "", ""))
    lines = client.until("SD", "good")
    # The empty request is refused as it is read, so its refusal may come before or after the
    # good request's end.
    refusal = ("SA", "none", ["Sync request is empty."])
    if refusal not in lines:
        lines += client.until("SA", "none")
    bad = [(c, p) for c, h, p in lines if h == "bad1"]
    assert [p[0] for c, p in bad if c == "ER"] == errors
    assert bad[-1] == ("SD", [rc])
    if options[1].startswith("e="):
        assert any("Schedule has no effect" in p[0] for c, p in bad if c == "WA")
    assert refusal in lines
    assert [p for c, h, p in lines if (c, h) == ("SD", "good")] == [["0"]]
    assert svc.stop() == 0



@pytest.mark.parametrize("first", [
    [],  # its reader waits to write
    [request("SD", "stop", "other")],  # and the shutdown waits to write its ZZ
    [request("SV", "v001", ALL_EVENTS), request("SU", "held", "u=hold")],  # and so does the worker
], ids=["plain", "waiting for shutdown", "with events"])
def test_a_client_that_never_reads_does_not_hold_the_host_stop(service, first):
    svc = service("--send-patience", "1000")
    patient = svc.connect()
    patient.login()
    patient.send(request("SD", "wait", "other"))
    assert patient.read() == ("ZA", "wait", [""])
    # It pings without reading until the service takes no more: the answers have filled both
    # socket buffers, and the service waits to write, or has given up. A small receive buffer, set
    # before the window is agreed, fills sooner.
    stuck = socket.socket()
    stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stuck.connect(("127.0.0.1", svc.port))
    stuck.sendall(request("HE", "h001", "2") + request("AC", "a001", credentials("amy", "Secret1"),
                                                       "0") + b"".join(first))
    if len(first) == 2:
        wait_for(svc, "driver: holding")
    # A service that is only slow to read, as under a sanitizer on a busy machine, stalls a send
    # for a moment and then reads on; one that waits to write stalls every send after it.
    stuck.settimeout(0.25)
    stalls = 0
    with pytest.raises((TimeoutError, ConnectionError)):
        while True:
            try:
                stuck.send(request("PI", "p001") * 1000)
                stalls = 0
            except TimeoutError:
                stalls += 1
                if stalls == 2:
                    raise
    svc.process.send_signal(signal.SIGTERM)
    assert patient.until("ZZ", "wait") == [("ZZ", "wait", [])]
    assert svc.wait() == 0
    assert "could not be written to server-mode connection 2." in svc.output()
    stuck.close()
