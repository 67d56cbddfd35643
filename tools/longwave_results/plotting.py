"""Drawing helpers shared by every figure: the non-interactive back end,
saving, the water shading and the GIF writer."""

import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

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


def animate(fig, update, frames, figures, name, written, fps=10, dpi=80):
    """A GIF of the frames. update(k) sets frame k and returns the artists
    that change (a shading it makes anew included); the rest of the figure
    (axes, ground, legend) is drawn once, and each frame draws only those
    artists over it. The frames share the palette of the first."""
    frames = list(frames)
    fig.set_dpi(dpi)
    canvas = fig.canvas
    for artist in update(frames[0]):
        artist.set_animated(True)
    canvas.draw()
    background = canvas.copy_from_bbox(fig.bbox)
    images = []
    palette = None
    for k in frames:
        canvas.restore_region(background)
        for artist in update(k):
            artist.set_animated(True)
            fig.draw_artist(artist)
        frame = Image.fromarray(np.asarray(canvas.buffer_rgba())[:, :, :3].copy())
        if palette is None:
            palette = frame.quantize(colors=255, method=Image.Quantize.MEDIANCUT)
        images.append(frame.quantize(palette=palette, dither=Image.Dither.NONE))
    images[0].save(os.path.join(figures, name), save_all=True, append_images=images[1:],
                   duration=int(round(1000 / fps)), loop=0)
    plt.close(fig)
    written.append(name)
