% A stand-in for plot where Octave has no graphics toolkit (the tests run without a display):
% checks that the recipe plots two numeric vectors of one length and keeps them for the test.
function plot(x, y)
  global travon_plotted
  assert(isnumeric(x) && isnumeric(y) && isvector(x) && numel(x) == numel(y), "plot(x, y) of two vectors");
  assert(numel(x) > 1, "plot of a single point");
  travon_plotted{end + 1} = {x, y};
end
