function v = qx_get(bytes, offset, type)
  % The value of `type` at byte `offset` of a record, as a double.
  n = numel(typecast(zeros(1, 1, type), 'uint8'));
  v = double(typecast(uint8(bytes(offset + 1:offset + n)), type));
end
