function s = qx_str(v)
  % A value as text for failure messages.
  if ischar(v)
    s = ['"' v '"'];
  elseif (isnumeric(v) || islogical(v)) && ndims(v) == 2 && numel(v) <= 64
    s = [class(v) ' ' mat2str(double(v))];
  else
    s = strtrim(evalc('disp(v)'));
  end
end
