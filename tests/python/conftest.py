"""Shared helpers of the Python tests: the travon application run as a process."""

import json
import os
import subprocess

import pytest

APP = os.environ.get("TRAVON_APP", "build/bin/travon")
SOURCE_DIR = os.environ.get("TRAVON_SOURCE_DIR", ".")


def travon_cli(*args, check=True):
    """Runs `travon ARGS...`; returns the completed process (text output)."""
    done = subprocess.run([APP, *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"travon {' '.join(map(str, args))} failed:\n{done.stderr}")
    return done


def travon_json(*args):
    return json.loads(travon_cli(*args, "--json").stdout)


@pytest.fixture
def scenarios_dir():
    return os.path.join(SOURCE_DIR, "scenarios")
