function qx_raises(f, nout, text, what)
  % Fails the test unless f (called with nout outputs) raises the extension's error `text`;
  % the host puts "QxMl: " in front of it.
  outputs = cell(1, nout);
  try
    if nout == 0
      f();
    else
      [outputs{:}] = f();
    end
  catch err
    message = err.message;
    prefix = 'QxMl: ';
    if strncmp(message, prefix, numel(prefix))
      message = message(numel(prefix) + 1:end);
    end
    if ~(strcmp(message, text) || (isempty(message) && isempty(text)))
      error('qxtest:fail', '%s: raised "%s", expected "%s"', what, message, text);
    end
    return;
  end
  error('qxtest:fail', '%s: no error raised, expected "%s"', what, text);
end
