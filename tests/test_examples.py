"""The example runs finish, print their summary, and improve the archive's hypervolume."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "examples"))


def test_zdt1_runs_and_improves(capsys):
    import zdt1

    zdt1.main(["--generations", "40", "--seed", "3"])
    out = capsys.readouterr().out
    assert "final hypervolume" in out and "ms per generation, of which evolab's operators" in out
    _, _, history, _, _ = zdt1.run(pop=60, generations=40, seed=3, quiet=True)
    assert history[-1] > history[0]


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
