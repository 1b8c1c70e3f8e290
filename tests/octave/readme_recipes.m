% blocks = readme_recipes(section): the indented code blocks of README.md's "## section", each
% one string of lines (the indentation taken off), in the order of the file. README.md is found
% in TRAVON_SOURCE_DIR.
function blocks = readme_recipes(section)
  lines = strsplit(fileread(fullfile(getenv("TRAVON_SOURCE_DIR"), "README.md")), "\n", "CollapseDelimiters", false);
  blocks = {};
  inside = false;
  block = {};
  previous = "";
  for k = 1:numel(lines) + 1
    if (k <= numel(lines))
      line = lines{k};
    else
      line = "";
    end
    if (! isempty(block) && (strncmp(line, "    ", 4) || isempty(strtrim(line))))
      block{end + 1} = line(min(5, end + 1):end);
      continue;
    end
    if (! isempty(block))
      if (inside)
        blocks{end + 1} = strtrim(strjoin(block, "\n"));
      end
      block = {};
    end
    if (strncmp(line, "## ", 3))
      inside = strcmp(strtrim(line(4:end)), section);
    end
    if (strncmp(line, "    ", 4) && isempty(strtrim(previous)))
      block = {line(5:end)};
    end
    previous = line;
  end
end
