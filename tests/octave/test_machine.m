% The modules' optional parameters inside Octave: the transmission's machine and a unit's
% coefficient table, given to the MEX files directly, answer as on the stand-in host.
function tests = test_machine()
  tests = {@transmission_sizes_answer_for_no_parameter_and_the_machine, ...
           @a_faulty_machine_is_the_registrations_error, ...
           @unit_sizes_answer_for_two_and_three_parameters, ...
           @a_unit_with_a_table_gives_the_outputs_of_the_command_line_with_that_table, ...
           @a_machine_given_in_octave_runs_as_the_scenarios_machine, ...
           @the_transmission_mex_computes_with_its_machine};
end

% The built-in machine with the three units' tables written out.
function v = machine_with_tables()
  v = travon_test_machine("machine");
  tables = {"Lundor", "pumpTableCells"; "Kesmar", "motorTableCells"; "Pirsel", "chargePumpTableCells"};
  for k = 1:rows(tables)
    t = travon_test_machine("table", tables{k, 1});
    v(travon_test_machine("slot", tables{k, 2})) = numel(t);
    v = [v; t];
  end
end

function transmission_sizes_answer_for_no_parameter_and_the_machine()
  none = Travon_sf([], [], [], 0);
  for v = {travon_test_machine("machine"), machine_with_tables()}
    given = Travon_sf([], [], [], 0, v{1});
    differ = find(given != none);
    % Only the declared and the given parameter counts: 1 instead of 0.
    assert(numel(differ), 2);
    assert(none(differ), [0; 0]);
    assert(given(differ), [1; 1]);
  end
end

function a_faulty_machine_is_the_registrations_error()
  v = travon_test_machine("machine");
  discharge = v;
  discharge(travon_test_machine("slot", "mainReliefDischarge")) = 0.5;
  bore = v;
  bore(travon_test_machine("slot", "lineABore")) = 0;
  table = v;
  table(travon_test_machine("slot", "motorTableCells")) = 27;
  cases = {discharge, "main relief discharge 0.5, expected 0 (tank) or 1 (low side)";
           bore, "line A bore 0 m outside 0.002 .. 0.2";
           table, "motor (Kesmar) table of 27 cells, expected 0 (built-in) or 10800";
           v(1:10), "machine parameter: 10 values, fewer than the 51 scalar slots";
           [v; 0], "machine parameter: 52 values, expected 51"};
  for k = 1:rows(cases)
    [machine, text] = cases{k, :};
    err = error_of(@() Travon_sf([], [], [], 0, machine));
    assert(! isempty(strfind(err, text)), "case %d: %s", k, err);
  end
end

function unit_sizes_answer_for_two_and_three_parameters()
  units = {"Kesmar", 1; "Lundor", 0; "Pirsel", 0};
  for k = 1:rows(units)
    [module, config] = units{k, :};
    two = feval(module, [], [], [], 0, 0.002, config);
    three = feval(module, [], [], [], 0, 0.002, config, travon_test_machine("table", module));
    differ = find(three != two);
    assert(two(differ), [2; 2], module);
    assert(three(differ), [3; 3], module);
    err = error_of(@() feval(module, [], [], [], 0, 0.002, config, [1 2 3]));
    assert(! isempty(strfind(err, "Block parameter 2 (coefficient table) must be a real double array")), err);
  end
end

% travon unit --json at the points of the rows of u, as a matrix of a row of outputs per point
% (read from the JSON text, to the bit); `table` is a table data file or "".
function y = command_line_outputs(module, u, table)
  y = zeros(rows(u), 10);
  for p = 1:rows(u)
    options = sprintf(" --bt=%.17g --n=%.17g --dp=%.17g --mode=%.17g --bulk=%.17g", u(p, :));
    if (! isempty(table))
      options = [options " --table " table];
    end
    [status, out] = system(sprintf('"%s" unit %s%s --json 2>&1', getenv("TRAVON"), module, options));
    assert(status, 0, out);
    y(p, :) = str2double(strsplit(regexp(out, '"outputs":\[([^\]]*)\]', "tokens", "once"){1}, ","));
  end
end

function a_unit_with_a_table_gives_the_outputs_of_the_command_line_with_that_table()
  % Outside the bands and in them, both pressure signs, as the transmission hands the points.
  units = {"Kesmar", [80 1200 150 -1 1.5e9; 60 -900 -120 1 1.4e9; 40 150 5 -1 1.2e9], 150;
           "Lundor", [60 1500 150 1 1.5e9; -40 1500 -200 -1 1.6e9; 0.3 1800 10 1 1.3e9], 110;
           "Pirsel", [100 1500 25 1 1.5e9; 100 2200 2 1 1.2e9], 20};
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() confirm_recursive_rmdir(false, "local") || rmdir(folder, "s"));
  for k = 1:rows(units)
    [module, u, displacement] = units{k, :};
    % The unit's own table given as the parameter: its outputs without it, to the bit.
    own = travon_test_machine("unit", module, travon_test_machine("table", module), u);
    assert(num2hex(own), num2hex(command_line_outputs(module, u, "")), module);
    % A table scaled to another size: the command line with the same table file.
    file = fullfile(folder, [module ".toml"]);
    scaled = travon_test_machine("scaled_table", module, displacement, file);
    y = travon_test_machine("unit", module, scaled, u);
    assert(num2hex(y), num2hex(command_line_outputs(module, u, file)), module);
    assert(any(y(:) != own(:)), module);
  end
end

% The blocked motor on a machine of its own (cross-port reliefs at 450 bar, narrower lines): the
% machine given to travon_run as overrides runs to the bit as the scenario file whose [machine]
% says the same runs with `travon run`, and the relieved flow keeps line B charged.
function a_machine_given_in_octave_runs_as_the_scenarios_machine()
  scenario = sprintf(["[time]\nstop = 4.0\n[inputs]\n" ...
                      "pump_speed = { table = [[0.0, 0.0], [0.5, 1500.0]] }\n" ...
                      "pump_displacement = { table = [[0.0, 0.0], [1.0, 0.0], [1.5, 100.0]] }\n" ...
                      "motor_displacement = 100.0\nmotor_speed = 0.0\n"]);
  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() confirm_recursive_rmdir(false, "local") || rmdir(folder, "s"));
  file = fullfile(folder, "blocked.toml");
  fid = fopen(file, "w");
  fputs(fid, [scenario "[machine]\nrelief.to = \"low_side\"\nrelief.setting = 450\nlines.bore = 25\n"]);
  fclose(fid);
  out = fullfile(folder, "out");
  [status, text] = system(sprintf('"%s" run "%s" -q --no-plot -o "%s"', getenv("TRAVON"), file, out));
  assert(status, 0, text);
  csv = fullfile(out, "signals.csv");
  fid = fopen(csv);
  header = strsplit(fgetl(fid), ",");
  fclose(fid);
  table = dlmread(csv, ",", 1, 0);
  r = travon_run(scenario, "machine.relief.to", "low_side", "machine.relief.setting", 450, ...
                 "machine.lines.bore", 25, "progress", false);
  for c = 1:numel(header)
    name = regexp(header{c}, '^(\w+) ', "tokens", "once"){1};
    assert(isequaln(r.(name), table(:, c)), "column %s", name);
  end
  % Line A stands above the 450 bar opening, line B at the charge pressure.
  assert(r.line_a_pressure(end) > 450 && r.line_a_pressure(end) < 500);
  assert(r.line_b_pressure(end) > 20);
end

% Travon_sf's MEX file hosted here for three major steps (its children the units' MEX files, loaded
% through Octave): the built-in machine as its parameter, with its tables written out, computes to
% the bit what it computes without one; a narrower line A takes the same flow with a pressure rate
% as much higher as its volume is smaller; a larger motor table turns the same pressure into more
% torque.
function the_transmission_mex_computes_with_its_machine()
  warning("off", "travon:module:QL", "local");
  none = travon_test_machine("transmission", [], 3);
  builtIn = travon_test_machine("transmission", machine_with_tables(), 3);
  assert(num2hex(builtIn), num2hex(none));

  v = travon_test_machine("machine");
  bore = travon_test_machine("slot", "lineABore");
  narrow = v;
  narrow(bore) = 0.025;
  y = travon_test_machine("transmission", narrow, 1);
  % Outputs (pump and motor torque), then the twelve rates: line A's pressure is state 0.
  assert(y(3), none(1, 3) * (v(bore) / 0.025)^2, 1e-9 * abs(y(3)));

  folder = tempname();
  mkdir(folder);
  cleanup = onCleanup(@() confirm_recursive_rmdir(false, "local") || rmdir(folder, "s"));
  motor = v;
  table = travon_test_machine("scaled_table", "Kesmar", 150, fullfile(folder, "motor.toml"));
  motor(travon_test_machine("slot", "motorTableCells")) = numel(table);
  y = travon_test_machine("transmission", [motor; table], 1);
  assert(abs(y(2)) > 1.2 * abs(none(1, 2)), "motor torque %g, built-in %g", y(2), none(1, 2));
end

function message = error_of(call)
  message = "";
  try
    call();
  catch err
    message = err.message;
    return;
  end
  error("no error");
end
