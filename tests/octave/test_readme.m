% The README's recipes in Octave, read from README.md as it stands and run as a user runs them,
% in a folder whose results/default/ holds a run of `travon run` (MAT 7.3 or version 5), each
% checked against signals.csv for every signal. Plots go to a stand-in (no display here). A 7.3
% file keeps MATLAB's text (UTF-16 code units), which Octave's load gives as uint16 and the
% README's one line makes text; a version 5 file is text as it is.
function tests = test_readme()
  tests = {@the_loading_recipe_gives_every_unit_as_text, @the_octave_walk_through_runs_as_it_stands};
end

% A scratch folder that is the current folder until `cleanup` goes; the graphics stand-in on the
% path meanwhile.
function [folder, cleanup] = scratch_folder()
  folder = tempname();
  mkdir(folder);
  back = cd(folder);
  stand_in = fullfile(fileparts(mfilename("fullpath")), "graphics_stand_in");
  addpath(stand_in);
  global travon_plotted
  travon_plotted = {};
  cleanup = onCleanup(@() restore(back, folder, stand_in));
end

function restore(back, folder, stand_in)
  cd(back);
  rmpath(stand_in);
  confirm_recursive_rmdir(false, "local");
  rmdir(folder, "s");
end

function [header, table] = command_line_run(version)
  [status, out] = system(sprintf('"%s" run -q --no-plot --no-report --stop-time 0.5 --mat-version %s -o results/default', ...
                                 getenv("TRAVON"), version));
  assert(status, 0, out);
  fid = fopen("results/default/signals.csv");
  header = strsplit(fgetl(fid), ",");
  fclose(fid);
  table = dlmread("results/default/signals.csv", ",", 1, 0);
end

function the_loading_recipe_gives_every_unit_as_text()
  recipes = readme_recipes("Loading results");
  recipe = recipes(strncmp(recipes, "load ", 5));
  assert(numel(recipe), 1, "the Octave recipe of Loading results");
  lines = strsplit(recipe{1}, "\n");
  conversion = ! cellfun(@isempty, strfind(lines, "% Octave, 7.3 file"));
  assert(nnz(conversion), 1, "the conversion line of a 7.3 file");
  for version = {"7.3", "5"}  % the conversion is for a 7.3 file only
    [~, cleanup] = scratch_folder();
    [header, table] = command_line_run(version{1});
    at = find(conversion);
    eval(strjoin(lines(1:at - 1), "\n"));  % the load
    % Octave gives a 7.3 file's text as MATLAB stores it, UTF-16 code units; version 5's as text.
    if (strcmp(version{1}, "7.3"))
      assert(isa(travon.units.pump_torque, "uint16"));
      eval(lines{at});
    else
      assert(ischar(travon.units.pump_torque));
    end
    eval(strjoin(lines(at + 1:end), "\n"));
    % The same line turns the descriptions into text.
    if (strcmp(version{1}, "7.3"))
      eval(strrep(lines{conversion}, "travon.units", "travon.description"));
    end
    for c = 1:numel(header)
      parts = regexp(header{c}, '^(\w+) \[(.*)\]$', "tokens", "once");
      assert(strcmp(travon.units.(parts{1}), parts{2}), "%s in the %s file", parts{1}, version{1});
      assert(ischar(travon.description.(parts{1})), "%s in the %s file", parts{1}, version{1});
      assert(isequal(travon.(parts{1}), table(:, c)), "%s in the %s file", parts{1}, version{1});
    end
    global travon_plotted
    assert(numel(travon_plotted), 1);
    clear cleanup
  end
end

function the_octave_walk_through_runs_as_it_stands()
  recipes = readme_recipes("Octave");
  recipe = recipes(strncmp(recipes, "addpath(", 8));
  assert(numel(recipe), 1, "the walk-through of the Octave section");
  [folder, cleanup] = scratch_folder();
  % The folders it names, as from the source folder after a build.
  copyfile(getenv("TRAVON_SCENARIOS_DIR"), fullfile(folder, "scenarios"));
  mkdir("build");
  [status, out] = system(sprintf('ln -s "%s" build/octave', getenv("TRAVON_OCTAVE_DIR")));
  assert(status, 0, out);
  warning("off", "travon:module:QL", "local");
  shown = evalc(recipe{1});
  assert(r.summary.status, "ok");
  assert(isfield(s, "named") && numel(fieldnames(y)) == 10, "the sizes and the unit's outputs");
  assert(! isempty(strfind(shown, "ans =")), shown);  % the module's own sizes query
  global travon_plotted
  assert(numel(travon_plotted), 2);
end
