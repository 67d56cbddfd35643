"""Drawing helpers shared by every figure: the non-interactive back end,
saving, the water shading and the GIF writer."""

import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib import animation  # noqa: E402

SIZE = (10, 5.5)
DPI = 110
GROUND = "#b8a07e"
WATER = "#cfe3f5"


def save(fig, figures, name, written):
    fig.tight_layout()
    fig.savefig(os.path.join(figures, name), dpi=DPI)
    plt.close(fig)
    written.append(name)


def water(ax, x, ground, surface, wet):
    """Shading between the ground and the water surface where it is wet."""
    return ax.fill_between(x, ground, surface, where=wet, color=WATER)


def animate(fig, update, frames, figures, name, written, fps=10):
    anim = animation.FuncAnimation(fig, update, frames=frames, blit=False)
    anim.save(os.path.join(figures, name), writer=animation.PillowWriter(fps=fps), dpi=80)
    plt.close(fig)
    written.append(name)
