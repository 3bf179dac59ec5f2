function qx_eq(actual, expected, what)
  % Fails the test unless the two are equal, class included.
  if ~isequal(class(actual), class(expected)) || ~isequal(actual, expected)
    error('qxtest:fail', '%s: got %s, expected %s', what, qx_str(actual), qx_str(expected));
  end
end
