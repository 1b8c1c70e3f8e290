"""Runs Travon's built-in scenario from Python, plots the line pressures and compares two
integration methods on them.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/default_scenario.py [OUT.png]
"""

import sys
import warnings

import matplotlib

matplotlib.use("Agg")  # write a file; no display needed
import numpy as np

import travon

# The charge pump's table has no leakage data; the module says so on every run.
warnings.simplefilter("ignore", travon.ModelWarning)

reference = travon.run()  # the built-in scenario with the default method; nothing is written
method = reference.summary["method"]
print(reference)
print(f"{reference.summary['steps']} steps, {reference.summary['realtime_factor']:.0f}x real time")

fig = reference.plot(["line_a_pressure", "line_b_pressure", "charge_pressure"])
out = sys.argv[1] if len(sys.argv) > 1 else "line_pressures.png"
fig.savefig(out, dpi=100)
print(f"line pressures drawn in {out}")

# The same scenario with another method, compared on the output instants both share.
other = travon.run(method="trbdf2")
for name in ("line_a_pressure", "line_b_pressure"):
    difference = other[name] - reference[name]
    rms = np.sqrt(np.mean(difference**2)) / np.sqrt(np.mean(reference[name] ** 2))
    print(f"{name}: trbdf2 differs from {method} by {100 * rms:.3f} % RMS "
          f"(largest {np.max(np.abs(difference)):.2f} {reference.units[name]})")
print(f"wall time: {method} {reference.summary['wall_time']:.3f} s, "
      f"trbdf2 {other.summary['wall_time']:.3f} s")
