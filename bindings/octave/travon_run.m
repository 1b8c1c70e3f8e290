% TRAVON_RUN  Simulate a Travon scenario and return its results.
%
%   r = travon_run()                     the built-in scenario
%   r = travon_run(file)                 a scenario file (TOML), e.g. "scenarios/test_bench.toml"
%   r = travon_run(text)                 TOML text: a string that names no file and holds a
%                                        newline, an "=" or starts with a [section]
%   r = travon_run(s)                    a struct with the scenario's sections as fields, e.g.
%                                        s.model.module = "Lundor"; s.time.stop = 2;
%   r = travon_run(scenario, name, value, ...)
%                                        with keys replaced before the scenario is checked, e.g.
%                                        travon_run("", "time.stop", 2, "solver.method", "bdf")
%   r = travon_run(..., "progress", false)
%                                        without the progress line
%
%   A value is given as Octave data and written as TOML: a string, a number, a logical, a vector
%   (an array), a matrix (an array of its rows, e.g. a table of [time, value] rows) or a struct
%   (an inline table), e.g. struct("table", [0 0; 1 80]) for { table = [[0, 0], [1, 80]] }.
%   Errors in the scenario name the key, and the override or the line that gave it. A CSV series
%   ({ csv = ..., column = ... }) is found beside a scenario file, or from the current folder for
%   text and structs.
%
%   r holds the columns of signals.csv as fields, each a column vector: r.time and one field per
%   signal (r.line_a_pressure, r.pump_speed, ...), with r.units.<signal> and
%   r.description.<signal> as text, and r.summary as summary.json holds it (status, steps,
%   end_time, final, ...). The values are the doubles `travon run` writes to signals.csv.
%
%   A run that stops with an error ends the call with an Octave error carrying the error text,
%   identifier "travon:module:<module>" (the scenario's module); a scenario that cannot be read
%   is an error "travon:travon_run". The modules' warnings become Octave warnings, identifier
%   "travon:module:<quantity>" for a quantity a unit's tables lack (warning("off",
%   "travon:module:QL") silences the charge pump's missing leakage data on every transmission
%   run), "travon:module:warning" for any other. Nothing is written to disk.
%
%   Ctrl-C ends the run at its next step: the call returns what ran, with r.summary.status
%   "interrupted" and a warning "travon:interrupted", and the statements after it run. A run that
%   takes more than a second shows the progress line of `travon run` (a bar, the simulated time,
%   the real-time factor and the time left) until it ends; "progress", false turns it off.
%
%   Example:
%     r = travon_run("", "time.stop", 5);
%     plot(r.time, r.line_a_pressure); xlabel("time [s]"); ylabel(r.units.line_a_pressure);
%
%   See also travon_unit, travon_sizes.
