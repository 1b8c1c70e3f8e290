% travon_run: the scenario run inside Octave gives the columns of signals.csv of `travon run` to
% the last digit, reads scenarios from files, text and structs, checks overrides like file keys,
% turns the modules' errors and warnings into Octave's, ends at Ctrl-C with what ran, and shows
% its progress.
function tests = test_run()
  tests = {@default_run_equals_signals_csv, @scenarios_come_as_files_text_or_structs, ...
           @scenario_errors_and_module_errors_are_octave_errors, ...
           @module_warnings_are_octave_warnings, @a_string_that_names_a_file_is_the_file, ...
           @ctrl_c_ends_the_run_and_returns_what_ran, @progress_shows_unless_turned_off, ...
           @fan_and_brake_loads_come_from_structs_as_from_text, ...
           @a_pressure_cutoff_in_a_struct_holds_a_stalled_motor_below_the_relief, ...
           @an_engine_in_a_struct_turns_the_pump_as_from_text, ...
           @a_machine_struct_runs_as_the_command_lines_machine};
end

% `travon run` of the scenario file (none: the built-in one) with the options into a scratch
% folder: the table of signals.csv, its header cells and summary.json.
function [table, header, summary] = command_line_run(file, options)
  folder = tempname();
  [status, out] = system(sprintf('"%s" run %s -q --no-plot -o "%s" %s', getenv("TRAVON"), file, ...
                                 folder, options));
  assert(status, 0, out);
  csv = fullfile(folder, "signals.csv");
  fid = fopen(csv);
  header = strsplit(fgetl(fid), ",");
  fclose(fid);
  table = dlmread(csv, ",", 1, 0);  % reads each cell back to the double it was written from
  summary = jsondecode(fileread(fullfile(folder, "summary.json")));
  confirm_recursive_rmdir(false, "local");
  rmdir(folder, "s");
end

function assert_columns(r, table, header)
  for c = 1:numel(header)
    parts = regexp(header{c}, '^(\w+) \[(.*)\]$', "tokens", "once");
    [name, unit] = parts{:};
    assert(isequaln(r.(name), table(:, c)), "column %s", name);
    assert(r.units.(name), unit);
    assert(ischar(r.description.(name)) && ! isempty(r.description.(name)), name);
  end
  assert(numel(fieldnames(r)), numel(header) + 3);  % and units, description, summary
end

function default_run_equals_signals_csv()
  [table, header, summary] = command_line_run("", "");
  r = travon_run();
  assert_columns(r, table, header);
  assert(r.summary.status, "ok");
  assert(r.summary.steps, summary.steps);
  assert(r.summary.final.line_a_pressure, table(end, strcmp(header, "line_a_pressure [bar]")));
end

function scenarios_come_as_files_text_or_structs()
  file = fullfile(getenv("TRAVON_SCENARIOS_DIR"), "pump_unit.toml");
  [table, header] = command_line_run(file, "--stop-time 0.5 --method bdf");
  assert_columns(travon_run(file, "time.stop", 0.5, "solver.method", "bdf"), table, header);

  text = sprintf("[model]\nmodule = \"Lundor\"\n[time]\nstop = 0.2\n[inputs]\nn = 1200\n");
  s.model.module = "Lundor";
  s.time.stop = 0.2;
  s.inputs.n = 1200;
  from_text = travon_run(text);
  assert(isequaln(travon_run(s).Qs, from_text.Qs));
  assert(from_text.summary.scenario, "text");
  % A table input as a matrix of [time, value] rows; a struct value as an inline table.
  ramp = travon_run(text, "inputs.n", struct("table", [0 0; 0.2 2000]));
  assert(ramp.n(end), 2000);
  assert(ramp.n(1), 0);
end

function scenario_errors_and_module_errors_are_octave_errors()
  refusing = sprintf(["[model]\nmodule = \"Kesmar\"\n[time]\nstop = 3\n" ...
                      "[inputs]\nbt = { table = [[0, 50], [1, 50], [1.5, -50]] }\n"]);
  cases = {@() travon_run("", "time.stop", -1), ...
           "override time.stop: [time] stop: must be greater than 0, found -1";
           @() travon_run("", "time.stopp", 1), "override time.stopp: [time] stopp: unknown key";
           @() travon_run("", "solver.method", 3), "[solver] method: expected a string";
           @() travon_run("", "time.stop"), "name, value pairs";
           @() travon_run("", "time.stop", {1, "a"}), "[time] stop: expected a number, found an array";
           @() travon_run("", "time.stop", complex(1, 1)), "must be a string, a real number";
           @() travon_run("no/such/file.toml"), "no scenario file 'no/such/file.toml'";
           @() travon_run(sprintf("[time]\nstop = = 1\n")), "text:2:";
           @() travon_run(struct("time", 5)), "scenario.time must be a struct";
           @() travon_run(struct("model", struct("module", "Gearbox"))), ...
           "[model] module: unknown module 'Gearbox'";
           @() travon_run(refusing), "Kesmar (mdlOutputs): in case Unit 'asMOTOR'"};
  % The last case's run stopped: the model's error.
  expect_errors(cases, [repmat({"travon:travon_run"}, rows(cases) - 1, 1); {"travon:module:Kesmar"}]);
end

function module_warnings_are_octave_warnings()
  lastwarn("");
  shown = evalc('travon_run("", "time.stop", 0.1);');
  [message, id] = lastwarn();
  assert(! isempty(strfind(shown, "warning: travon_run: [QL]")), shown);
  assert(id, "travon:module:QL");
  assert(! isempty(strfind(message, "[QL]")), message);
  % Silenced alone by its identifier.
  warning("off", "travon:module:QL", "local");
  lastwarn("");
  assert(evalc('travon_run("", "time.stop", 0.1);'), "");
  assert(lastwarn(), "");
end

function a_string_that_names_a_file_is_the_file()
  folder = tempname();
  mkdir(folder);
  back = cd(folder);
  cleanup = onCleanup(@() cd(back));
  warning("off", "travon:module:QL", "local");
  text = sprintf("[model]\nmodule = \"Lundor\"\n[time]\nstop = 0.1\n");
  for name = {"a=b.toml", "time.stop = 0.2", "[time]"}  % names that would read as TOML text
    fid = fopen(name{1}, "w");
    fputs(fid, text);
    fclose(fid);
    r = travon_run(name{1});
    assert(r.summary.module, "Lundor");
    assert(r.time(end), 0.1);
  end
  delete("time.stop = 0.2");
  assert(travon_run("time.stop = 0.2", "model.module", "Lundor").time(end), 0.2);  % no file: text
  assert(travon_run("[time]", "time.stop", 0.3, "model.module", "Lundor").time(end), 0.3);
  try
    travon_run("missing.toml");
    error("no error");
  catch err
    assert(err.message, "travon_run: no scenario file 'missing.toml' (give a file, TOML text or a struct)");
  end
end

% Ctrl-C (SIGINT to Octave, from a shell in the background a second into the run) ends the run at
% its next step; the call returns what ran, and the statements after it run.
function ctrl_c_ends_the_run_and_returns_what_ran()
  warning("off", "travon:module:QL", "local");
  system(sprintf("(sleep 1; kill -INT %d) &", getpid()));
  lastwarn("");
  r = travon_run("", "time.stop", 1e5, "time.output_interval", 0.5, "progress", false);
  [message, id] = lastwarn();
  assert(r.summary.status, "interrupted");
  assert(id, "travon:interrupted");
  assert(! isempty(strfind(message, "interrupted by SIGINT at t = ")), message);
  assert(0 < r.summary.end_time && r.summary.end_time < 1e5, "end time %g", r.summary.end_time);
  assert(r.time(end), r.summary.end_time);
  assert(numel(r.line_a_pressure), numel(r.time));
  assert(travon_run("", "time.stop", 0.1, "progress", false).summary.status, "ok");
end

% The progress line of `travon run` once a run has taken a second; none with "progress", false.
function progress_shows_unless_turned_off()
  warning("off", "travon:module:QL", "local");
  warning("off", "travon:module:warning", "local");  % the units beyond their tables' ranges
  shown = evalc('travon_run("", "time.stop", 3000, "time.output_interval", 0.5);');
  assert(! isempty(regexp(shown, '\[#+\.*\] t = [0-9.]+ / 3000\.00 s, [0-9]+x real time', "once")), shown);
  assert(evalc('travon_run("", "time.stop", 3000, "time.output_interval", 0.5, "progress", false);'), "");
  try
    travon_run("", "progress", [true, false]);
    error("no error");
  catch err
    assert(err.message, "travon_run: progress must be true or false");
  end
end

function fan_and_brake_loads_come_from_structs_as_from_text()
  fan.time.stop = 2;
  fan.inputs = struct("pump_speed", 2000, "pump_displacement", 60);
  fan.load = struct("kind", "fan", "inertia", 1.5, "rated_power", 30, "rated_speed", 1500);
  text = sprintf(["[time]\nstop = 2\n[inputs]\npump_speed = 2000\npump_displacement = 60\n" ...
                  "[load]\nkind = \"fan\"\ninertia = 1.5\nrated_power = 30\nrated_speed = 1500\n"]);
  assert(isequaln(travon_run(fan).motor_speed, travon_run(text).motor_speed));
  % The parking brake holds the 6 t vehicle on a 10 % grade against m g sin(atan 0.1).
  held.time.stop = 3;
  held.inputs = struct("pump_speed", 2000, "pump_displacement", 0);
  held.load = struct("kind", "vehicle", "mass", 6000, "wheel_radius", 0.55, "ratio", 16, ...
                     "grade", 10, "brake", struct("parking", true, "parking_torque", 10000));
  r = travon_run(held);
  assert(all(r.distance == 0));
  assert(r.brake_force(end), -5.85479, 1e-5);
  assert(r.summary.energy.brake, 0);
end

% The motor's shaft held by 20 kN m of friction while the target asks for 1000 rpm: the cut-off
% holds line A within its band, the relief valve closed and the motor at full displacement.
function a_pressure_cutoff_in_a_struct_holds_a_stalled_motor_below_the_relief()
  s.time.stop = 4;
  s.inputs.pump_speed = struct("table", [0 0; 0.5 1500]);
  s.inputs.pump_displacement = struct("control", true);
  s.inputs.motor_displacement = struct("control", true);
  s.load.inertia = 2;
  s.load.coulomb = 20000;
  s.control.target_speed = struct("table", [0 0; 1 0; 2 1000]);
  s.control.pressure_cutoff = 400;
  r = travon_run(s);
  assert(r.summary.status, "ok");
  held = r.time >= 3;
  assert(all(r.line_a_pressure(held) > 380 & r.line_a_pressure(held) < 400));
  assert(max(r.reliefAFlowLagState), 0);
  assert(all(r.motor_displacement(held) == 100));
  % From about 1.9 s, when line A reaches the band, to the stop.
  assert(r.summary.tracking.cutoff_time > 1.5 && r.summary.tracking.cutoff_time < 2.2);
  s.control.pressure_cutoff = 481;
  try
    travon_run(s);
    error("accepted a cut-off at the relief valves' opening");
  catch err
    assert(strfind(err.message, "[control] pressure_cutoff: must be less than 481 bar"));
  end
end

% A droop governor with a fuel map, the pump at 60 % against an inertia: the same signals from a
% struct as from text, and the pump speed is the engine's.
function an_engine_in_a_struct_turns_the_pump_as_from_text()
  s.time.stop = 3;
  s.inputs.pump_displacement = struct("table", [0 0; 1 0; 2 60]);
  s.engine = struct("inertia", 2, "rated_speed", 2200, "idle_speed", 800, "speed", 1800, ...
                    "drag_torque", 20);
  s.engine.torque_curve = struct("table", [800 200; 2200 250]);
  s.engine.fuel_map = struct("speeds", [1000 2000], "torques", [0 200], "values", [300 240; 320 250]);
  s.load = struct("inertia", 2, "torque", 150);
  text = sprintf(["[time]\nstop = 3\n[inputs]\npump_displacement = { table = [[0, 0], [1, 0], [2, 60]] }\n" ...
                  "[engine]\ninertia = 2.0\nrated_speed = 2200\nidle_speed = 800\nspeed = 1800\n" ...
                  "torque_curve = { table = [[800, 200], [2200, 250]] }\ndrag_torque = 20\n" ...
                  "fuel_map = { speeds = [1000, 2000], torques = [0, 200], values = [[300, 240], [320, 250]] }\n" ...
                  "[load]\ninertia = 2.0\ntorque = 150.0\n"]);
  r = travon_run(s);
  assert(isequaln(r.pump_speed, travon_run(text).pump_speed));
  assert(isequaln(r.fuel, travon_run(text).fuel));
  assert(r.pump_speed(1), 1800);
  assert(r.pump_speed(end) > 1800 && r.pump_speed(end) < 1910);
  assert(r.summary.engine.fuel > 0);
  s.engine.stall_speed = 900;
  try
    travon_run(s);
    error("accepted a stall speed above the idle speed");
  catch err
    assert(strfind(err.message, "[engine] stall_speed: must be less than the idle speed (800 rpm)"));
  end
end

% A machine of its own (a larger motor, cross-port reliefs set lower, warmer oil) as a struct and
% as name/value overrides gives the columns of `travon run` of the same scenario file.
function a_machine_struct_runs_as_the_command_lines_machine()
  base = ["[time]\nstop = 1.5\noutput_interval = 0.01\n[inputs]\npump_speed = 1500\n" ...
          "pump_displacement = { table = [[0, 0], [0.3, 0], [1.0, 90.0]] }\n" ...
          "motor_speed = { table = [[0, 0], [1.0, 200.0]] }\n"];
  file = [tempname() ".toml"];
  fid = fopen(file, "w");
  fprintf(fid, [base "[machine]\nmotor = { displacement = 95 }\n" ...
                "relief = { setting = 300, to = \"low_side\" }\noil = { temperature = 50 }\n"]);
  fclose(fid);
  [table, header, summary] = command_line_run(file, "");
  delete(file);
  s.time = struct("stop", 1.5, "output_interval", 0.01);
  s.inputs = struct("pump_speed", 1500, "pump_displacement", struct("table", [0 0; 0.3 0; 1.0 90.0]), ...
                    "motor_speed", struct("table", [0 0; 1.0 200.0]));
  s.machine.motor.displacement = 95;
  s.machine.relief = struct("setting", 300, "to", "low_side");
  s.machine.oil.temperature = 50;
  r = travon_run(s);
  assert_columns(r, table, header);
  % The motor is the second unit (a struct array from jsondecode, a cell array from travon_run).
  units = r.summary.machine.units;
  if iscell(units)
    units = [units{:}];
  end
  assert(units(2).displacement, 95, 1e-9);
  assert(summary.machine.units(2).displacement, 95, 1e-9);
  overridden = travon_run(sprintf(base), "machine.motor.displacement", 95, ...
                          "machine.relief.setting", 300, "machine.relief.to", "low_side", ...
                          "machine.oil.temperature", 50);
  assert_columns(overridden, table, header);
  assert(! isequaln(travon_run(sprintf(base)).line_a_pressure, r.line_a_pressure));
end

