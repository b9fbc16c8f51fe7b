#!/usr/bin/python3
"""Writes images.svg's pictures (images/photo.jpg, images/icon.png): a
2048 x 2048 photograph-like JPEG (smooth colour fields with fine texture)
and a 256 x 256 RGBA icon with soft transparent edges. Deterministic; needs
numpy and PIL. The outputs are committed, so benchmarks need neither."""
import os

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def photo():
    n = 2048
    y, x = np.mgrid[0:n, 0:n].astype(np.float64) / n
    rng = np.random.default_rng(7)
    texture = rng.normal(0, 2, (n, n))
    r = 120 + 90 * np.sin(6.1 * x + 2.0 * y) + 20 * np.sin(90 * x * y) + texture
    g = 110 + 80 * np.sin(4.3 * y - 1.2 * x + 1.0) + 15 * np.cos(70 * x) + texture
    b = 100 + 100 * np.cos(3.7 * (x - y)) + 25 * np.sin(55 * y) + texture
    rgb = np.clip(np.stack([r, g, b], -1), 0, 255).astype(np.uint8)
    Image.fromarray(rgb, "RGB").save(os.path.join(HERE, "images", "photo.jpg"), quality=78)


def icon():
    n = 256
    y, x = np.mgrid[0:n, 0:n].astype(np.float64)
    d = np.hypot(x - 127.5, y - 127.5) / 120.0
    alpha = np.clip((1.0 - d) * 12.0, 0, 1) * 255
    r = 60 + 180 * (x / n)
    g = 200 - 120 * (y / n)
    b = 90 + 140 * ((x + y) / (2 * n))
    stripe = ((x + y) // 24) % 2 == 0
    r = np.where(stripe, r, 255 - r)
    rgba = np.clip(np.stack([r, g, b, alpha], -1), 0, 255).astype(np.uint8)
    Image.fromarray(rgba, "RGBA").save(os.path.join(HERE, "images", "icon.png"), optimize=True)


if __name__ == "__main__":
    os.makedirs(os.path.join(HERE, "images"), exist_ok=True)
    photo()
    icon()
