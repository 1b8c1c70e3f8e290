% signals.mat in Octave: a 7.3 file keeps MATLAB's text (UTF-16 code units), which Octave's load
% gives as uint16; the README's one-line conversion makes it text. A version 5 file is text as it
% is.
function tests = test_mat()
  tests = {@mat_text_reads_as_text_after_the_conversion};
end

function mat_text_reads_as_text_after_the_conversion()
  folder = tempname();
  for version = {"7.3", "5"}
    out_dir = fullfile(folder, version{1});
    [status, out] = system(sprintf('"%s" run -q --no-plot --stop-time 0.1 --mat-version %s -o "%s"', ...
                                   getenv("TRAVON"), version{1}, out_dir));
    assert(status, 0, out);
    fid = fopen(fullfile(out_dir, "signals.csv"));
    header = strsplit(fgetl(fid), ",");
    fclose(fid);
    load(fullfile(out_dir, "signals.mat"));
    if (strcmp(version{1}, "7.3"))
      assert(isa(travon.units.pump_torque, "uint16"));
      % The conversion of the README:
      travon.units = structfun(@(u) native2unicode(typecast(u, "uint8"), "UTF-16LE"), ...
                               travon.units, "UniformOutput", false);
    end
    for c = 1:numel(header)
      parts = regexp(header{c}, '^(\w+) \[(.*)\]$', "tokens", "once");
      assert(strcmp(travon.units.(parts{1}), parts{2}), "%s in the %s file", parts{1}, version{1});
    end
    assert(rows(travon.time), 51);
  end
  confirm_recursive_rmdir(false, "local");
  rmdir(folder, "s");
end
