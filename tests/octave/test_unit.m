% travon_unit: the unit modules' MEX files run through Octave's mexCallMATLAB give the outputs of
% `travon unit` (the stand-in build) to the last bit.
function tests = test_unit()
  tests = {@outputs_equal_the_command_line_in_every_quadrant, ...
           @scalars_broadcast_and_a_configuration_can_be_named, @bad_arguments_are_octave_errors};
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
    assert(size(y.M), size(bt));
  end
end

function scalars_broadcast_and_a_configuration_can_be_named()
  y = travon_unit("Lundor", 100, [1000 2000; 3000 -500], 120, 1, 1.5e9, "asMOTOR");
  assert(size(y.Qs), [2 2]);
  [~, expected] = command_line_unit("Lundor", [100 3000 120 1 1.5e9], "asMOTOR");
  assert(num2hex(cellfun(@(f) y.(f)(2, 1), fieldnames(y))'), num2hex(expected));
  one = travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9, 1);
  assert(one.M, travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9).M);
end

function bad_arguments_are_octave_errors()
  [~, ~, refusal] = command_line_unit("Kesmar", [-50 1000 100 -1 1.5e9]);
  refusal = strtrim(regexprep(refusal, '^.*mdlOutputs\): ', ''));
  cases = {@() travon_unit("Gearbox", 1, 1, 1, 1, 1.5e9), "unknown unit module 'Gearbox'";
           @() travon_unit("Travon_sf", 1, 1, 1, 1, 1.5e9), "unknown unit module";
           @() travon_unit("Kesmar", [1 2], [1 2 3], 1, 1, 1.5e9), "n must be a scalar or of the size";
           @() travon_unit("Kesmar", int32(1), 1, 1, 1, 1.5e9), "bt must be a real double array";
           @() travon_unit("Kesmar", 1, 1, 1, 1), "usage";
           @() travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9, "asBOTH"), "asPUMP, asMOTOR or a number";
           @() travon_unit("Kesmar", 50, 1000, 100, -1, 0), "bulk modulus";
           @() travon_unit("Kesmar", -50, 1000, 100, -1, 1.5e9), refusal};
  for k = 1:rows(cases)
    [call, text] = cases{k, :};
    try
      call();
      error("no error for case %d", k);
    catch err
      assert(! isempty(strfind(err.message, text)), "case %d: %s", k, err.message);
    end
  end
  % After a refusal the unit was terminated: the next call runs as the first did.
  assert(travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9).M, ...
         travon_unit("Kesmar", 50, 1000, 100, -1, 1.5e9).M);
end
