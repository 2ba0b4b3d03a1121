"""Two remote databases and the test server converge through the example program, over each
transport; a synchronization with nothing new uploads nothing."""

import random

import pytest
from sync.end_to_end.sites import Hq, Keys, Remote, work

# While `again` has a row, the end hook takes it and asks for the synchronization to run again in
# the same process.
RESTART_ONCE = """
create table again(k int);
create procedure sp_hook_dbtvsync_end() begin
  if exists(select * from again) then
    delete from again;
    update #hook_dict set value = 'TRUE' where name = 'restart';
  end if;
end
"""


@pytest.mark.parametrize("mode", ["tcpip", "http", "tls", "plain"])
def test_two_remotes_and_the_server_converge(tmp, servers, mode):
    generator = random.Random(mode)
    with Hq(tmp, mode=mode) as hq:
        a = Remote(tmp, "a", hq, "ada", extra_sql=RESTART_ONCE)
        b = Remote(tmp, "b", hq, "bob")
        keys = {a: Keys(0), b: Keys(1_000_000)}
        for round_number in range(2):
            for remote in (a, b):
                work(remote, generator, keys[remote], 25)
            for remote in (a, b, a):
                shown = remote.synchronize()
                assert shown.statuses[-1] == 112 and shown.end_codes() == [0], shown
            assert a.rows() == b.rows(), f"round {round_number}"
            assert a.rows("parent") == b.rows("parent")
            assert hq.keys() == a.keys() == sorted(keys[a].mine | keys[b].mine)

        # Nothing changed since: a synchronization uploads nothing and finds nothing new, whether
        # it runs again in the same process or in a new one.
        before, rows = len(hq.uploads()), a.rows()
        a.run("insert into again values (1)")
        shown = a.synchronize()
        assert shown.end_codes() == [0, 0] and shown.downloads() == [(0, 0), (0, 0)], shown
        assert b.synchronize().downloads() == [(0, 0)]
        assert [n for _, n in hq.uploads()[before:]] == [0, 0, 0]
        assert a.rows() == b.rows() == rows
        assert hq.server.compressed == (0 if mode == "plain" else hq.server.connections)
