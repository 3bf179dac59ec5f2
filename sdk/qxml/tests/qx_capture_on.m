function qx_capture_on(bits, held)
  % One system of `bits` bits from the service, end to end: information, serial number,
  % capability texts, configuration and commit, a capture of channel 1 (the configured sine
  % of 1600 mV on the 10 V range), its signal-file header and the free.
  what = sprintf('%d-bit system', bits);
  h = QxMl(1, {struct('SampleBits', bits)});
  qx_eq(h > 0 && h ~= held, true, [what ': a system of its own']);
  [status, info] = QxMl(3, h);
  qx_eq(status, 1, [what ': information']);
  qx_eq(info.BoardName, sprintf('QxDemo %d-bit', bits), [what ': board name']);
  qx_eq(info.SampleBits, bits, [what ': sample bits']);
  [status, serial] = QxMl(44, h);
  qx_eq(status, 1, [what ': serial number read']);
  qx_eq(ischar(serial) && ~isempty(serial), true, [what ': serial number']);
  [n, ranges] = QxMl(17, h, 0x20001);
  qx_eq(n > 0, true, [what ': input ranges']);
  qx_eq(any(strcmp({ranges.Text}, '±1 V')), true, [what ': range texts with ± in UTF-8']);

  qx_eq(QxMl(4, h, struct('Depth', 8192, 'SegmentSize', 8192)), 1, [what ': acquisition']);
  qx_eq(QxMl(5, h, struct('Channel', 1, 'InputRange', 10000, 'Impedance', 1000000)), 1, [what ': channel']);
  qx_eq(QxMl(7, h), 1, [what ': commit']);
  qx_eq(QxMl(7, h), 1, [what ': an unchanged second commit']);
  [status, acq] = QxMl(13, h);
  qx_eq([status acq.Depth acq.SegmentSize], [1 8192 8192], [what ': committed acquisition']);
  [status, channel] = QxMl(14, h, 1);
  qx_eq([status channel.InputRange], [1 10000], [what ': committed channel']);

  qx_eq(QxMl(8, h), 1, [what ': start']);
  % The emulated status reads ready at once; the record is there when its transfer is.
  for attempt = 1:100
    [status, data, result] = QxMl(12, h, struct('Channel', 1, 'Segment', 1, 'Start', 0, 'Length', 8192));
    if status > 0
      break;
    end
    pause(0.05);
  end
  qx_eq(status, 1, [what ': transfer']);
  if bits == 8
    qx_eq(class(data), 'uint8', [what ': sample class']);
    frequency = 10e6;
  else
    qx_eq(class(data), 'int16', [what ': sample class']);
    frequency = 1e6;
  end
  qx_eq([result.ActualStart result.ActualLength], [0 8192], [what ': result']);
  x = double(data(:));
  t = (0:numel(x) - 1)' * 2 * pi * frequency / acq.SampleRate;
  basis = [ones(size(t)) cos(t) sin(t)];
  p = basis \ x;
  mvPerCode = 5000 / abs(info.SampleResolution);
  amplitude = hypot(p(2), p(3)) * mvPerCode;
  residual = sqrt(mean((x - basis * p) .^ 2)) * mvPerCode;
  printf('%s: sine amplitude %.1f mV, residual %.1f mV\n', what, amplitude, residual);
  qx_eq(abs(amplitude - 1600) < 80, true, sprintf('%s: sine amplitude %.1f mV', what, amplitude));
  qx_eq(residual < 40, true, sprintf('%s: residual %.1f mV', what, residual));

  sig = struct('SampleRate', acq.SampleRate, 'RecordStart', result.ActualStart, ...
               'RecordLength', result.ActualLength, 'RecordCount', 1, 'SampleBits', info.SampleBits, ...
               'SampleSize', info.SampleSize, 'SampleOffset', info.SampleOffset, ...
               'SampleRes', info.SampleResolution, 'Channel', 1, 'InputRange', channel.InputRange, ...
               'DcOffset', channel.DcOffset, 'TimeStamp', [10 20 30 4]);
  [status, header] = QxMl(39, sig, 'captured in Octave');
  qx_eq(status, 1, [what ': header made']);
  [status, back, comment] = QxMl(40, typecast(header, 'int8')');
  qx_eq(status, 1, [what ': header read']);
  for f = {'SampleRate', 'RecordStart', 'RecordLength', 'SampleBits', 'SampleSize', 'SampleOffset', 'SampleRes', 'InputRange', 'DcOffset'}
    qx_eq(back.(f{1}), sig.(f{1}), [what ': header ' f{1}]);
  end
  qx_eq(comment, 'captured in Octave', [what ': comment']);

  qx_eq(QxMl(2, h), 1, [what ': free']);
  qx_eq(QxMl(3, h), -6, [what ': freed']);
end
