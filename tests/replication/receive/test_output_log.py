"""A remote agent's output log, sent to the hub out of band by real agents, arrives once."""

from support.replication_sites import Sites


def test_an_output_log_travels_once(tmp, servers):
    sites = Sites(tmp, ["east"])
    hub, east = sites.all()
    log, remote_output = tmp / "east-output.txt", tmp / "remote-output.txt"
    log.write_text("the first line is kept back\nmarker: east was here\n")
    east.run("set remote file option output_log_send_now = 'YES'")
    for _ in range(2):
        east.agent("-o", log)
        hub.agent("-ro", remote_output)
    received = remote_output.read_text()
    assert received.count("marker: east was here") == 1, received
    assert "east" in received.split("marker")[0]
    assert east.run("select setting from SYS.SYSREMOTEOPTION") == [("NO",)]
