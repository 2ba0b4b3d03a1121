"""`cmake --install` as someone who builds on it sees it: from a prefix of their choosing, and
after the tree has been moved."""

import re
import shutil
import tempfile
from pathlib import Path

import pytest
from support.build import BUILD, DRIVERS, SANITIZER_FLAGS, SOURCE, STAGE, run
from support.database import Database

DELIVERABLES = ["lib64/libadmintool.so", "bin64/esqlprep", "bin64/dsnadmin", "lib64/phpextenv.so"]


@pytest.fixture(scope="module")
def prefix():
    """An installation that was made in one place and then moved to another."""
    with tempfile.TemporaryDirectory(prefix="ai", dir="/tmp") as directory:
        root = Path(directory)
        run("cmake", "--install", BUILD, "--prefix", root / "first")
        yield shutil.move(root / "first", root / "moved")


def tree(directory):
    return sorted(str(path.relative_to(directory)) for path in directory.rglob("*"))


def readme_example():
    (example,) = re.findall(r"```c\n(.*?)```", (SOURCE / "README.md").read_text(), re.S)
    return example


def test_the_installation_is_the_staged_tree(prefix):
    files = tree(prefix)
    assert files == tree(STAGE)
    assert {"lib64/pkgconfig/admintool.pc", "share/cmake/admintool/admintoolConfig.cmake"} <= {*files}


def test_the_readme_example_builds_through_pkg_config_and_backs_up(prefix, tmp, servers):
    pkg_config = {"PKG_CONFIG_PATH": prefix / "lib64/pkgconfig"}
    flags = run("pkg-config", "--cflags", "--libs", "admintool", env=pkg_config).stdout.split()
    libdir = run("pkg-config", "--variable=libdir", "admintool", env=pkg_config).stdout.strip()
    assert run("pkg-config", "--modversion", "admintool", env=pkg_config).stdout == "16.0.0\n"
    (tmp / "backup.c").write_text(readme_example())
    compile_ = ["cc", "-std=c11", "-Wall", "-Werror", *SANITIZER_FLAGS, "backup.c", "-o", "backup"]
    run(*compile_, *flags, f"-Wl,-rpath,{libdir}", cwd=tmp)

    shop = Database.create(tmp / "shop.db")
    shop.run("create table item (name varchar(20)); insert into item values ('Lantern')")
    run(tmp / "backup", cwd=tmp, env={"VQDIR16": prefix})
    assert Database(tmp / "copy/shop.db").value("select name from item") == "Lantern"


def cmake_host(directory, version):
    (directory / "backup.c").write_text(readme_example())
    (directory / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(host C)\n"
        f"find_package(admintool {version} REQUIRED CONFIG)\n"
        "add_executable(backup backup.c)\n"
        "target_link_libraries(backup PRIVATE admintool::admintool)\n"
    )


def test_a_cmake_build_finds_the_package_of_its_major_version(prefix, tmp, servers):
    configure = ["cmake", "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}"]
    configure.append(f"-DCMAKE_C_FLAGS={' '.join(SANITIZER_FLAGS)}")
    cmake_host(tmp, "16")
    run(*configure, "-S", tmp, "-B", tmp / "build")
    run("cmake", "--build", tmp / "build")
    # With no database to back up, it says so and fails.
    result = run(tmp / "build/backup", cwd=tmp, env={"VQDIR16": prefix}, status=None)
    assert result.returncode != 0 and "shop.db" in result.stdout

    (tmp / "newer").mkdir()
    cmake_host(tmp / "newer", "17")
    result = run(*configure, "-S", tmp / "newer", "-B", tmp / "newer/build", status=1)
    assert "16.0.0" in result.stderr


@pytest.mark.parametrize("path", DELIVERABLES)
def test_each_deliverable_keeps_its_version_record_when_stripped(prefix, tmp, path):
    run("strip", "--strip-all", "-o", tmp / "stripped", prefix / path)
    entries = run(DRIVERS / "os_probe", "record", tmp / "stripped").stdout.split("\0")[:-1]
    record = dict(entry.split("=", 1) for entry in entries)
    name = path.split("/")[-1]
    assert (record["MODULE"], record["VERSION_MAJOR"]) == (name, "16")
    assert record["IDENT"].startswith(f"{name}/16.0.0/")
