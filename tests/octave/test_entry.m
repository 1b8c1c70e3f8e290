% The modules' MEX files inside Octave: the command-line sizes query and every error text of
% their entry, on a runtime that is not the stand-in.
function tests = test_entry()
  tests = {@sizes_equal_the_command_line, @sizes_come_back_without_a_left_hand_slot, ...
           @a_flag_that_is_no_real_double_integer_is_refused, @entry_errors_arrive_in_octave, ...
           @travon_sizes_refuses_an_unknown_module, @travon_sizes_checks_its_parameters};
end

function c = module_cases()
  c = {"Kesmar", {0.002, 1}; "Lundor", {0.002, 0}; "Pirsel", {0.002, 0}; "Travon_sf", {}};
end

% travon sizes --json of the stand-in build, as Octave data.
function s = command_line_sizes(module, params)
  args = strjoin(cellfun(@(p) sprintf("%.17g", p), params, "UniformOutput", false), " ");
  [status, out] = system(sprintf('"%s" sizes %s %s --json', getenv("TRAVON"), module, args));
  assert(status, 0, out);
  s = jsondecode(out);
end

function sizes_equal_the_command_line()
  c = module_cases();
  for k = 1:rows(c)
    [module, params] = c{k, :};
    expected = command_line_sizes(module, params);
    assert(feval(module, [], [], [], 0, params{:}), expected.sizes);
    assert(isequal(travon_sizes(module, params{:}), expected), "travon_sizes of %s", module);
  end
end

function sizes_come_back_without_a_left_hand_slot()
  expected = command_line_sizes("Kesmar", {0.002, 1});
  out = evalc("Kesmar([], [], [], 0, 0.002, 1)");  % as at the prompt: the result becomes ans
  assert(! isempty(strfind(out, "ans =")), out);
  Kesmar([], [], [], 0, 0.002, 1);
  assert(ans, expected.sizes);
end

function a_flag_that_is_no_real_double_integer_is_refused()
  text = ['The 4th right hand argument, FLAG, passed to MEX level2 S-function "Kesmar" ' ...
          'must be an integer'];
  flags = {"int8", int8(0); "uint8", uint8(0); "int16", int16(0); "uint16", uint16(0);
           "int32", int32(0); "uint32", uint32(0); "int64", int64(0); "uint64", uint64(0);
           "single", single(0); "logical", false; "char", "0"; "complex", complex(0, 0);
           "sparse", sparse(0); "sparse nonzero", sparse(1); "empty", []; "1 x 2", [0 0];
           "2 x 1", [0; 0]; "NaN", NaN; "Inf", Inf; "-Inf", -Inf; "0.5", 0.5};
  for k = 1:rows(flags)
    [what, flag] = flags{k, :};
    for nargs = [0 1]  % with and without a left-hand slot
      err = error_of(@() call_with_outputs(nargs, @Kesmar, [], [], [], flag, 0.002, 1));
      assert(! isempty(strfind(err, text)), "%s flag: %s", what, err);
    end
  end
end

function entry_errors_arrive_in_octave()
  own = 'MEX level2 S-function "Kesmar"';
  cases = {"three right arrays", @() Kesmar([], [], []), ...
           [own " must be called with at least 4 right hand arguments"];
           "two left slots", @() call_with_outputs(2, @Kesmar, [], [], [], 0, 0.002, 1), ...
           [own " called with too many left hand arguments"];
           "flag 3", @() Kesmar([], [], [], 3, 0.002, 1), ["Invalid flag passed to " own];
           "name mismatch", @() travon_test_child("Kesmar", "Lundor"), ...
           ['S-function name mismatch. Name in source is "#define S_FUNCTION_NAME Kesmar", ' ...
            'whereas name of the S-function MEX file is "Lundor". The source needs to be updated']};
  for k = 1:rows(cases)
    [what, call, text] = cases{k, :};
    err = error_of(call);
    assert(! isempty(strfind(err, text)), "%s: %s", what, err);
  end
  travon_test_child("Kesmar", "Kesmar");  % the same load under the module's own name is fine
end

function travon_sizes_refuses_an_unknown_module()
  for module = {"Kesmar2", "sin", "../Kesmar"}
    err = error_of(@() travon_sizes(module{1}, 0.002, 1));
    assert(! isempty(strfind(err, "unknown module")), err);
  end
end

function travon_sizes_checks_its_parameters()
  unit = [": sample_time (sample time of the unit, s) and configuration (Unit_configuration: " ...
          "0 asPUMP, 1 asMOTOR); for example: travon_sizes("];
  cases = {{"Travon_sf", 1, 2}, ...
           "Travon_sf expects 0 parameters, 2 given (it takes none); for example: travon_sizes(\"Travon_sf\")";
           {"Kesmar"}, ["Kesmar expects 2 parameters, 0 given" unit "\"Kesmar\", 0.002, 1)"];
           {"Lundor", 0.002}, ["Lundor expects 2 parameters, 1 given" unit "\"Lundor\", 0.002, 0)"];
           {"Pirsel", 0.002, 0, 1, 1}, ["Pirsel expects 2 parameters, 4 given" unit "\"Pirsel\", 0.002, 0)"];
           {"Kesmar", 0.002, true}, "parameter 2 must be a real number (1 x 1), not a logical";
           {"Kesmar", "0.002", 1}, "parameter 1 must be a real number (1 x 1), not a char";
           {"Kesmar", 0.002, [1 1]}, "parameter 2 must be a real number (1 x 1), not an array of 1x2";
           {"Kesmar", 0.002, complex(1, 1)}, "parameter 2 must be a real number (1 x 1), not complex";
           {"Kesmar", 0.002, {1}}, "parameter 2 must be a real number (1 x 1), not a cell";
           {"Kesmar", NaN, 1}, "parameter 1 must be a finite real number";
           {"Kesmar", 0.002, -Inf}, "parameter 2 must be a finite real number"};
  for k = 1:rows(cases)
    [args, text] = cases{k, :};
    try
      travon_sizes(args{:});
      error("no error for case %d", k);
    catch err
      assert(strcmp(err.message, ["travon_sizes: " text]), "case %d: %s", k, err.message);
      assert(err.identifier, "travon:travon_sizes");
    end
  end
  % The optional parameters, the transmission's machine and a unit's coefficient table, are
  % checked by the modules themselves.
  cases = {{"Travon_sf", 1}, "Travon_sf: machine parameter: 1 values, fewer than the 51 scalar slots";
           {"Pirsel", 0.002, 0, 1}, ["Pirsel: Block parameter 2 (coefficient table) must be a real " ...
                                     "double array of 4800 values (400 rows of 12, the layout of " ...
                                     "coefficient_table.h), not 1"]};
  for k = 1:rows(cases)
    [args, text] = cases{k, :};
    err = error_of(@() travon_sizes(args{:}));
    assert(! isempty(strfind(err, text)), "module case %d: %s", k, err);
  end
  % The example the message gives works.
  assert(isstruct(travon_sizes("Kesmar", 0.002, 1)));
  % Any real numeric class is a number, as it is to travon_run.
  assert(isequal(travon_sizes("Kesmar", single(0.002), int32(1)), travon_sizes("Kesmar", 0.002, 1)));
end

function call_with_outputs(n, f, varargin)
  out = cell(1, n);
  [out{:}] = f(varargin{:});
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
