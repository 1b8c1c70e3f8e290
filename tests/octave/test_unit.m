% travon_unit: the unit modules' MEX files run through Octave's mexCallMATLAB give the outputs of
% `travon unit` (the stand-in build) to the last bit.
function tests = test_unit()
  tests = {@outputs_equal_the_command_line_in_every_quadrant, ...
           @scalars_broadcast_and_a_configuration_can_be_named, @bad_arguments_are_octave_errors, ...
           @arguments_broadcast_as_octave_arithmetic_does, ...
           @mode_sign_and_bulk_modulus_default_as_the_transmission_hands_them, ...
           @a_module_error_names_the_method_and_the_point, ...
           @module_warnings_carry_identifiers_and_leave_the_warning_state_alone, ...
           @outputs_are_named_as_the_columns_of_a_unit_run, ...
           @a_table_file_gives_the_outputs_of_the_command_line_with_it};
end

% travon unit --json at one point: the output names and values (read from the JSON text, to the
% bit), or the error text.
function [names, values, err] = command_line_unit(module, u, config)
  options = sprintf(" --bt=%.17g --n=%.17g --dp=%.17g --mode=%.17g --bulk=%.17g", u);
  if (nargin > 2)
    options = [options " --config=" config];
  end
  [status, out] = system(sprintf('"%s" unit %s%s --json 2>&1', getenv("TRAVON"), module, options));
  names = {};
  values = [];
  err = "";
  if (status != 0)
    err = out;
    return;
  end
  names = regexp(regexp(out, '"names":\[([^\]]*)\]', "tokens", "once"){1}, '"(\w+)"', "tokens");
  names = [names{:}];
  values = str2double(strsplit(regexp(out, '"outputs":\[([^\]]*)\]', "tokens", "once"){1}, ","));
end

function outputs_equal_the_command_line_in_every_quadrant()
  % Both signs of speed and pressure difference and both axes; the motor unit refuses a
  % negative setting, so its settings start at 0.
  settings = {"Kesmar", [0 60 100]; "Lundor", [-100 0 60]; "Pirsel", [-100 0 60]};
  for k = 1:rows(settings)
    [module, bts] = settings{k, :};
    [bt, n, dp, mode] = ndgrid(bts, [-1500 0 1000], [-200 0 150], [-1 1]);
    y = travon_unit(module, bt, n, dp, mode, 1.5e9);
    fields = fieldnames(y);
    for j = 1:numel(bt)
      [names, expected] = command_line_unit(module, [bt(j) n(j) dp(j) mode(j) 1.5e9]);
      assert(fields', names);
      got = cellfun(@(f) y.(f)(j), fields)';
      assert(isequal(num2hex(got), num2hex(expected)), "%s at point %d", module, j);
    end
    assert(size(y.shaft_torque), size(bt));
  end
end

function scalars_broadcast_and_a_configuration_can_be_named()
  y = travon_unit("Lundor", 100, [1000 2000; 3000 -500], 120, 1, 1.5e9, "asMOTOR");
  assert(size(y.Qs), [2 2]);
  [~, expected] = command_line_unit("Lundor", [100 3000 120 1 1.5e9], "asMOTOR");
  assert(num2hex(cellfun(@(f) y.(f)(2, 1), fieldnames(y))'), num2hex(expected));
  one = travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9, 1);
  assert(one.shaft_torque, travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9).shaft_torque);
end

function bad_arguments_are_octave_errors()
  [~, ~, refusal] = command_line_unit("Kesmar", [-50 1000 100 -1 1.5e9]);
  refusal = strtrim(regexprep(refusal, '^.*mdlOutputs\): ', ''));
  cases = {@() travon_unit("Gearbox", 1, 1, 1, 1, 1.5e9), "unknown unit module 'Gearbox'";
           @() travon_unit("Travon_sf", 1, 1, 1, 1, 1.5e9), "unknown unit module";
           @() travon_unit("Kesmar", [1 2], [1 2 3], 1, 1, 1.5e9), ...
           "the arguments do not broadcast together: bt 1x2, n 1x3, dp 1x1, mode_sign 1x1, bulk_modulus 1x1";
           @() travon_unit("Kesmar", ones(2, 3), 1, ones(3, 2)), "bt 2x3, n 1x1, dp 3x2";
           @() travon_unit("Kesmar", 1, 1, ones(1, 1, 2), -1, ones(1, 1, 3)), "dp 1x1x2, mode_sign 1x1, bulk_modulus 1x1x3";
           @() travon_unit("Kesmar", complex(1, 1), 1, 1), "bt must be a real numeric or logical array, not complex";
           @() travon_unit("Kesmar", 1, sparse(1), 1), "n must be a real numeric or logical array, not sparse";
           @() travon_unit("Kesmar", 1, 1, "100"), "dp must be a real numeric or logical array, not char";
           @() travon_unit("Kesmar", 1, 1, 1, {1}), "mode_sign must be a real numeric or logical array, not cell";
           @() travon_unit("Kesmar", 1, 1, 1, 1, 1.5e9, true), "the configuration must be a real number (1 x 1), not a logical";
           @() travon_unit("Kesmar", 1, 1), "usage";
           @() travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9, "asBOTH"), "asPUMP, asMOTOR or a number";
           @() travon_unit("Kesmar", 50, 1000, 100, -1, 0), "bulk modulus";
           @() travon_unit("Kesmar", -50, 1000, 100, -1, 1.5e9), refusal};
  % The last two are the module's own refusals.
  expect_errors(cases, [repmat({"travon:travon_unit"}, rows(cases) - 2, 1);
                        repmat({"travon:module:Kesmar:mdlOutputs"}, 2, 1)]);
  % After a refusal the unit was terminated: the next call runs as the first did.
  assert(travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9).shaft_torque, ...
         travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9).shaft_torque);
end

% The ten outputs carry the names of a unit module's run, in its order, where the columns after
% time and the five inputs are the outputs.
function outputs_are_named_as_the_columns_of_a_unit_run()
  s.model.module = "Lundor";
  s.time.stop = 0.01;
  r = travon_run(s);
  columns = fieldnames(r);
  columns = columns(! ismember(columns, {"units", "description", "summary"}));
  y = travon_unit("Lundor", 100, 1000, 100, 1, 1.5e9);
  assert(fieldnames(y), columns(7:end));
  assert(r.units.shaft_torque, "N·m");
end

% Every point of a broadcast call equals the call at that point alone.
function assert_pointwise(module, args, y)
  grid = cell(size(args));
  [grid{:}] = deal_broadcast(args{:});
  assert(size(y.shaft_torque), size(grid{1}));
  for j = 1:numel(grid{1})
    point = cellfun(@(a) double(a(j)), grid, "UniformOutput", false);
    one = travon_unit(module, point{:});
    assert(cellfun(@(f) y.(f)(j), fieldnames(y)), cellfun(@(f) one.(f), fieldnames(one)), ...
           sprintf("%s at point %d", module, j));
  end
end

% The arguments expanded to their common size by Octave's own arithmetic.
function varargout = deal_broadcast(varargin)
  common = 0;
  for k = 1:nargin
    common = common + zeros(size(varargin{k}));
  end
  varargout = cellfun(@(a) a + common, varargin, "UniformOutput", false);
end

function arguments_broadcast_as_octave_arithmetic_does()
  % The example of the issue: a row of speeds against a column of pressure differences.
  y = travon_unit("Kesmar", 100, 1000:1000:3000, [100; 200], -1, 1.5e9);
  assert(size(y.shaft_torque), [2 3]);
  cases = {"Kesmar", {100, 1000:1000:3000, [100; 200], -1, 1.5e9};
           "Lundor", {[50; 100], 1500, [100 200 300], 1, 1.5e9};
           "Lundor", {reshape([40 80], 1, 1, 2), [1000; 2000], [100 300], 1, [1.2e9; 1.6e9]};
           "Kesmar", {int32([60 100]), single([1000; 2500]), uint16(150), int8(-1), 1.5e9};
           "Pirsel", {true, [1000 2000], 20, [1; 1], 1.5e9}};
  warning("off", "travon:module:QL", "local");
  for k = 1:rows(cases)
    [module, args] = cases{k, :};
    assert_pointwise(module, args, travon_unit(module, args{:}));
  end
  % Empty arguments give empty outputs of the broadcast size, as 1 + zeros(0, 3) is 0 x 3.
  assert(size(travon_unit("Kesmar", 100, zeros(0, 3), 100).shaft_torque), [0 3]);
  assert(size(travon_unit("Kesmar", ones(2, 1), zeros(2, 0), 100).Qs), [2 0]);
end

function mode_sign_and_bulk_modulus_default_as_the_transmission_hands_them()
  warning("off", "travon:module:QL", "local");
  cases = {"Kesmar", {}, -1; "Lundor", {}, 1; "Pirsel", {}, 1;
           "Lundor", {"asMOTOR"}, -1; "Kesmar", {"asPUMP"}, 1; "Kesmar", {1}, -1};
  for k = 1:rows(cases)
    [module, config, sign] = cases{k, :};
    explicit = travon_unit(module, 80, [500 2500], 150, sign, 1.5e9, config{:});
    if (isempty(config))
      assert(isequal(travon_unit(module, 80, [500 2500], 150), explicit), "%s", module);
      assert(isequal(travon_unit(module, 80, [500 2500], 150, sign), explicit), "%s", module);
    end
    assert(isequal(travon_unit(module, 80, [500 2500], 150, [], [], config{:}), explicit), "case %d", k);
    assert(isequal(travon_unit(module, 80, [500 2500], 150, sign, [], config{:}), explicit), "case %d", k);
  end
end

function a_module_error_names_the_method_and_the_point()
  text = "in case Unit 'asMOTOR' parameter Bt [%] has to be always POSITIVE !!";
  cases = {[50 -5 60], "(1, 2)"; [50 60; 70 -5], "(2, 2)"; [50; -5], "(2, 1)";
           reshape([50 60 70 -5], 1, 2, 2), "(1, 2, 2)"};
  for k = 1:rows(cases)
    [bt, where] = cases{k, :};
    try
      travon_unit("Kesmar", bt, 1000, 100);
      error("no error for case %d", k);
    catch err
      assert(err.message, ["travon_unit: Kesmar (mdlOutputs) at point " where ": " text]);
      assert(err.identifier, "travon:module:Kesmar:mdlOutputs");
    end
  end
end

function module_warnings_carry_identifiers_and_leave_the_warning_state_alone()
  quiet = warning("query", "quiet");
  lastwarn("before", "my:own");
  shown = evalc('travon_unit("Kesmar", 100, 1000, 100);');  % warns nothing
  [message, id] = lastwarn();
  assert({message, id, shown}, {"before", "my:own", ""});
  shown = evalc('travon_unit("Pirsel", 100, [1000 2000], 20);');
  [message, id] = lastwarn();
  assert(id, "travon:module:QL");
  assert(! isempty(strfind(message, "[QL]:Input DATA")), message);
  assert(! isempty(strfind(shown, "warning: travon_unit: [QL]")), shown);
  warning("off", "travon:module:QL", "local");
  lastwarn("");
  assert(evalc('travon_unit("Pirsel", 100, 1000, 20);'), "");
  assert(lastwarn(), "");
  assert(warning("query", "quiet"), quiet);
end

% A table data file (the built-in motor's with its first set's output factor doubled) gives the
% outputs `travon unit --table` gives with it, and others than the module's own table.
function a_table_file_gives_the_outputs_of_the_command_line_with_it()
  text = fileread(fullfile(getenv("TRAVON_TABLE_FILES_DIR"), "kesmar.toml"));
  [from, to, factor] = regexp(text, '(?m)^factor = (\S+)', "start", "end", "tokens", "once");
  file = [tempname() ".toml"];
  fid = fopen(file, "w");
  fputs(fid, [text(1:from - 1) sprintf("factor = %.17g", 2 * str2double(factor{1})) text(to + 1:end)]);
  fclose(fid);
  u = [60 1500 200 -1 1.5e9];
  [status, out] = system(sprintf('"%s" unit Kesmar --bt=60 --n=1500 --dp=200 --table "%s" --json 2>&1', ...
                                 getenv("TRAVON"), file));
  assert(status, 0, out);
  expected = str2double(strsplit(regexp(out, '"outputs":\[([^\]]*)\]', "tokens", "once"){1}, ","));
  y = travon_unit("Kesmar", u(1), u(2), u(3), u(4), u(5), [], file);
  own = travon_unit("Kesmar", u(1), u(2), u(3), u(4), u(5));
  names = fieldnames(y);
  assert(cellfun(@(name) y.(name), names)', expected);
  assert(any(cellfun(@(name) y.(name) != own.(name), names)));
  expect_errors({@() travon_unit("Kesmar", 60, 1500, 200, -1, 1.5e9, [], "missing.toml"), "missing.toml";
                 @() travon_unit("Kesmar", 60, 1500, 200, -1, 1.5e9, [], ...
                                 fullfile(getenv("TRAVON_TABLE_FILES_DIR"), "lundor.toml")), "a table of Lundor"}, ...
                {"travon:travon_unit"; "travon:travon_unit"});
  delete(file);
end
