"""The resource tree, whose root and mask each process settles once."""

import stat

import pytest
from support.build import DRIVERS, run

UNSET = dict.fromkeys(["VQTMP16", "TMP", "TMPDIR", "TEMP", "VQTMP"])


def probe(*arguments, status=0, **env):
    return run(DRIVERS / "os_probe", *arguments, status=status, env=UNSET | env).stdout.split("\n")


def tree(server="", **env):
    return dict(zip(["root", "temp", "mask", "can_create", "exists"], probe("tree", server, **env)))


def mode(path):
    return stat.S_IMODE(path.stat().st_mode)


def test_names():
    assert tree()["temp"] == "/tmp/.Quendra/__Quen__/tmp"
    assert tree("s" * 40, TMP="/var/tmp/")["temp"] == f"/var/tmp/{'s' * 31}/tmp"
    assert tree(TMP="/" + "x" * 100)["root"] == "/" + "x" * 66


def test_probes(tmp):
    (tmp / "server").mkdir()
    (tmp / "file").touch()
    assert [tree(name, TMP=tmp)["exists"] for name in ("server", "file", "none")] == ["1", "0", "0"]
    assert tree(TMP=tmp / "a/b")["can_create"] == "1"
    assert tree(TMP=tmp / "file/b")["can_create"] == "0"
    probe("create-tree", status=1, TMP=tmp / "file")


@pytest.mark.parametrize(
    "outer, inner, mask",
    [(0o755, 0o755, "0"), (0o755, 0o750, "7"), (0o705, 0o755, "70"), (0o750, 0o705, "77")],
)
def test_mask_collects_what_the_directories_withhold(tmp, outer, inner, mask):
    (tmp / "inner").mkdir()
    (tmp / "inner").chmod(inner)
    tmp.chmod(outer)
    assert tree(VQTMP=tmp / "inner")["mask"] == mask


def test_a_shared_temporary_directory_imposes_no_mask(tmp):
    (tmp / "link").symlink_to(tmp)
    assert tree(VQTMP=tmp / "link")["mask"] == "77"
    assert tree(VQTMP=tmp / "link", TEMP=tmp)["mask"] == "0"


def test_only_a_new_public_root_becomes_sticky(tmp):
    probe("create-tree", TMP=tmp / "a/public")
    assert (mode(tmp / "a"), mode(tmp / "a/public")) == (0o777, 0o1777)
    probe("create-tree", TMP=tmp / "a")
    assert mode(tmp / "a") == 0o777
    probe("create-tree", TMP=tmp / "private", VQTMP=tmp)
    assert mode(tmp / "private") == 0o700
