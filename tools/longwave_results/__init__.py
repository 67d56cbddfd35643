"""Readers, analysis and figures for the result files of the longwave programs."""

from .dataset import open_run  # noqa: F401
