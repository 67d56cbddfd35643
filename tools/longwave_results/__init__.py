"""Readers, analysis and figures for the result files of the longwave programs."""

from .dataset import RunWarning, open_run, run_warnings, status_note  # noqa: F401
