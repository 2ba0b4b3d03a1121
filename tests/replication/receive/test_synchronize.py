"""SYNCHRONIZE SUBSCRIPTION at the hub while another process keeps writing the rows it transfers."""

import threading

from support.replication_sites import Sites


def test_a_row_transfer_beside_a_busy_writer_ends_equal(tmp, servers):
    sites = Sites(tmp, ["east"])
    hub, east = sites.all()
    # Rows written while the subscription is stopped reach east only by the transfer.
    hub.run("stop subscription to p ('east') for east")
    hub.run(";".join(f"insert into t(k, region, amount, note) values ({k}, 'east', {k}, 'old')"
                     for k in range(40)))
    hub.run("synchronize subscription to p ('east') for east")

    done = threading.Event()
    written = []

    def write():
        with hub.database.connect() as writer:
            step = 0
            while not done.is_set() or step < 5:
                writer.run(f"insert into t(k, region, amount) values ({100 + step}, 'east', 0);"
                           f"update t set amount = amount + 1 where k = {step % 40};"
                           f"delete from t where k = {40 - step % 40 - 1} and amount < 0;"
                           "commit")
                written.append(step)
                step += 1

    writer = threading.Thread(target=write)
    writer.start()
    try:
        shown = hub.agent()
    finally:
        done.set()
        writer.join()
    assert "Sending a message to east" in shown

    sites.rounds(2)
    assert len(written) >= 5
    assert east.rows() == sites.partition(east)
    assert len(east.rows()) == 40 + len(written)
