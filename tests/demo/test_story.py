"""The demo checks each of its own steps, so it only has to reach its end."""

from support.build import SOURCE, run


def test_the_story_holds(servers):
    run(SOURCE / "examples/demo/story", timeout=500)
