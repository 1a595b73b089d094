"""How far the real network's count of a motif lies from its counts in the
randomised networks."""

import math
import statistics
from dataclasses import dataclass


@dataclass
class Significance:
    real: int
    mean: float
    sd: float
    z: float  # None when the randomised counts do not vary
    p_over: float
    p_under: float


def significance(real, randomised):
    """z = (real - mean) / sd, sd the sample standard deviation of the R
    randomised counts. The empirical p-values count the real network as one
    of the R + 1 draws, so they are never 0: p_over = (1 + #{random >= real})
    / (R + 1) for a motif found more often than by chance, p_under with <=
    for one found less often."""
    r = len(randomised)
    mean = statistics.fmean(randomised) if r else math.nan
    sd = statistics.stdev(randomised) if r > 1 else math.nan
    z = (real - mean) / sd if r > 1 and sd > 0 else None
    p_over = (1 + sum(1 for c in randomised if c >= real)) / (r + 1)
    p_under = (1 + sum(1 for c in randomised if c <= real)) / (r + 1)
    return Significance(real, mean, sd, z, p_over, p_under)
