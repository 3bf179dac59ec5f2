function ops = qx_ops()
  % The operations of the fake's call log, in order.
  calls = QxMlFakeControl('calls');
  ops = {calls.Operation};
end
