"""The example runs finish, print their summary, and improve the archive's hypervolume."""

import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "examples"))


def test_zdt1_runs_and_improves(capsys):
    import zdt1

    zdt1.main(["--generations", "40", "--seed", "3"])
    out = capsys.readouterr().out
    assert "final hypervolume" in out and "ms per generation, of which evolab's operators" in out
    assert "against 100 points of the true front" in out
    _, _, history, _, _, igd = zdt1.run(pop=60, generations=40, seed=3, quiet=True)
    assert history[-1] > history[0] and 0 < igd < 1


def test_tsp_runs_and_improves(capsys):
    import tsp

    tsp.main(["--generations", "40", "--seed", "3", "--cities", "12"])
    out = capsys.readouterr().out
    assert "normalised hypervolume" in out and "ms per generation, of which evolab's operators" in out
    _, history, _, _ = tsp.run(cities=12, pop=60, generations=40, seed=3, quiet=True)
    assert history[-1] > history[0]


def test_rank_population_prints_the_front(capsys):
    import rank_population

    rank_population.main(["--pop", "30", "--seed", "2"])
    out = capsys.readouterr().out
    assert "non-dominated individuals" in out and "fitness" in out


EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "examples")

BAD_OPTIONS = [
    ("zdt1", ["--pop", "0"], "argument --pop: must be an even number of at least 2, not 0"),
    ("zdt1", ["--pop", "7"], "argument --pop: must be an even number of at least 2, not 7"),
    ("zdt1", ["--generations", "-1"], "argument --generations: must be a whole number of at least 0, not -1"),
    ("zdt1", ["--pop", "x"], "argument --pop: invalid int value: 'x'"),
    ("zdt1", ["--seed", "-1"], "argument --seed: must be in [0, 2**32), not -1"),
    ("tsp", ["--pop", "3"], "argument --pop: must be an even number of at least 2, not 3"),
    ("tsp", ["--cities", "2"], "argument --cities: must be a whole number of at least 3, not 2"),
    ("tsp", ["--generations", "-5"], "argument --generations: must be a whole number of at least 0, not -5"),
    ("rank_population", ["--pop", "0"], "argument --pop: must be a whole number of at least 1, not 0"),
]


@pytest.mark.parametrize("example, argv, message", BAD_OPTIONS)
def test_bad_options_get_argparse_s_own_error(example, argv, message, capsys):
    module = __import__(example)
    with pytest.raises(SystemExit) as info:
        module.main(argv)
    assert info.value.code == 2
    assert capsys.readouterr().err.rstrip().endswith(f": error: {message}")


def test_zero_generations_report_the_start(capsys):
    import tsp
    import zdt1

    zdt1.main(["--generations", "0"])
    assert capsys.readouterr().out.splitlines() == [
        "final hypervolume 0.0000 = 0.00% of the true front's 2/3 (0 archive members)",
        "no generations run",
    ]
    tsp.main(["--generations", "0", "--cities", "5"])
    assert capsys.readouterr().out.strip() == "no generations run; 0 tours on the front"


@pytest.mark.parametrize(
    "example, argv",
    [("zdt1", ["--generations", "400"]), ("tsp", ["--generations", "400"]), ("rank_population", ["--pop", "500"])],
)
def test_a_closed_pipe_ends_the_run_quietly(example, argv):
    # As `python examples/zdt1.py | head -1`: the reader leaves after one line.
    run = subprocess.Popen(
        [sys.executable, os.path.join(EXAMPLES, example + ".py"), *argv], stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    with run:
        run.stdout.readline()
        run.stdout.close()
        err = run.stderr.read()
    # Exit status 86 is LeakSanitizer's report of the interpreter's own blocks left at exit, when
    # scripts/sanitize.sh runs the suite.
    assert run.returncode in ((0, 86) if "ASAN_OPTIONS" in os.environ else (0,)) and err == b"", err


def test_the_tsp_picture_has_a_legend(tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    import matplotlib.pyplot as plt
    import tsp

    legends = []
    monkeypatch.setattr(plt, "savefig", lambda *a, **k: legends.append(plt.gca().get_legend()))
    tsp.main(["--generations", "20", "--cities", "8", "--plot", str(tmp_path / "front.png")])
    assert legends and legends[0] is not None
    assert "non-dominated tours" in legends[0].get_texts()[0].get_text()
