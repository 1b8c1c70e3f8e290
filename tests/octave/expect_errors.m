% expect_errors(cases, ids): each row {call, text} of cases raises an error whose message holds
% text and whose identifier is ids{k}.
function expect_errors(cases, ids)
  for k = 1:rows(cases)
    [call, text] = cases{k, :};
    try
      call();
      error("no error for case %d", k);
    catch err
      assert(! isempty(strfind(err.message, text)), "case %d: %s", k, err.message);
      assert(strcmp(err.identifier, ids{k}), "case %d: identifier %s", k, err.identifier);
    end
  end
end
