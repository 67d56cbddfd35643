"""Readers, analysis and figures for the result files of the longwave programs."""
