function [calls, index] = qx_calls(operation)
  % The logged calls of one operation and their positions in the log (from 1).
  all = QxMlFakeControl('calls');
  index = find(strcmp({all.Operation}, operation));
  calls = all(index);
end
