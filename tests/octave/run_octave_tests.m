% run_octave_tests(file): runs the test functions of a test file and exits Octave with status 0
% when all pass, 1 when one fails or the file cannot be run. The file (test_<area>.m) returns a
% cell array of function handles, one per test; a test fails by raising an error (assert and
% friends), and the next test still runs.
function run_octave_tests(file)
  failed = 0;
  try
    tests = feval(file);
  catch err
    printf("FAIL %s: %s\n", file, err.message);
    exit(1);
  end
  for k = 1:numel(tests)
    name = func2str(tests{k});
    try
      tests{k}();
      printf("PASS %s\n", name);
    catch err
      failed += 1;
      printf("FAIL %s: %s\n", name, err.message);
      for s = err.stack(:)'
        printf("    at %s line %d\n", s.name, s.line);
      end
    end
  end
  printf("%d of %d tests of %s failed\n", failed, numel(tests), file);
  exit(failed > 0);
end
