"""The chart of a significance run: z-scores on the left, and on the right
every motif's randomised counts (a box, its whiskers at the extremes) beside
its real count (a red diamond)."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def draw(path, motifs, counts, results, network, induced):
    width = max(8.0, 1.2 * len(motifs) + 4)
    fig, (left, right) = plt.subplots(1, 2, figsize=(width, 4.8))
    x = range(len(motifs))
    z = [results[m].z if results[m].z is not None else 0.0 for m in motifs]
    left.bar(x, z, color=["#c0392b" if v > 0 else "#2e86c1" for v in z])
    for i, m in enumerate(motifs):
        if results[m].z is None:
            left.text(i, 0, "n/a", ha="center", va="bottom", fontsize=8)
    left.axhline(0, color="black", linewidth=0.8)
    for level in (2, -2):
        left.axhline(level, color="grey", linewidth=0.6, linestyle="--")
    left.set_xticks(list(x))
    left.set_xticklabels(motifs, rotation=45, ha="right", fontsize=8)
    left.set_ylabel("z-score")
    left.set_title(f"{network}: z-scores ({len(counts[motifs[0]]) - 1} randomised networks)",
                   fontsize=10)

    right.boxplot([counts[m][1:] for m in motifs], positions=list(x), whis=(0, 100),
                  widths=0.5)
    right.scatter(list(x), [counts[m][0] for m in motifs], color="#c0392b", marker="D",
                  zorder=3, label="real network")
    right.set_xticks(list(x))
    right.set_xticklabels(motifs, rotation=45, ha="right", fontsize=8)
    right.set_ylabel(("induced " if induced else "") + "occurrences")
    if all(min(counts[m]) > 0 for m in motifs):
        right.set_yscale("log")
    right.legend(fontsize=8)
    right.set_title("randomised counts and the real count", fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)
