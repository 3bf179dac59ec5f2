function bytes = qx_put(bytes, offset, type, value)
  % The record with `value` stored as `type` at byte `offset`.
  b = typecast(cast(value, type), 'uint8');
  bytes(offset + 1:offset + numel(b)) = b;
end
