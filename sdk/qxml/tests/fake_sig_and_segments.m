% Signal-file headers (through the real header library behind the fake) and the
% multi-segment transfers, their time stamps and the extraction.
sig = struct('SampleRate', 1e8, 'RecordStart', -16, 'RecordLength', 1000, 'RecordCount', 1, ...
             'SampleBits', 16, 'SampleSize', 2, 'SampleOffset', 0, 'SampleRes', -32768, ...
             'Channel', 2, 'InputRange', 2000, 'DcOffset', 0, 'TimeStamp', [12 30 15 5]);
[status, header] = QxMl(39, sig, 'a comment', 'name');
qx_eq(status, 1, 'header made');
qx_eq([class(header) sprintf(' %d', size(header))], 'uint8 1 512', 'a 1x512 uint8 row');
[status, back, comment, name] = QxMl(40, typecast(header, 'int8')');
qx_eq(status, 1, 'header read');
for f = {'SampleRate', 'RecordStart', 'RecordLength', 'SampleBits', 'InputRange', 'DcOffset'}
  qx_eq(back.(f{1}), sig.(f{1}), ['round trip of ' f{1}]);
end
qx_eq(back.TimeStamp, uint16([12 30 15 5]), 'time stamp as 1x4 uint16');
qx_eq({comment, name}, {'a comment', 'name'}, 'comment and name');
[status, back] = QxMl(40, typecast(header, 'int8')');
qx_eq(status, 1, 'without comment and name outputs');
for f = {'DcOffset', 'SampleRate', 'RecordCount', 'InputRange'}
  qx_raises(@() QxMl(39, rmfield(sig, f{1})), 0, [f{1} ' parameter is invalid or missing from the sig structure'], ['without ' f{1}]);
end
qx_raises(@() QxMl(39, setfield(sig, 'SampleRes', -123456)), 0, 'SampleRes parameter is invalid or missing from the sig structure', 'the unset mark');

% Channel 0 on two boards in dual mode: four channels, one call per board, each into its
% own half of the array.
h = qx_fake(struct('ChannelCount', 4, 'BoardCount', 2));
acq = QxMlFakeControl('getRecord', h, 6, 2, 0);
QxMlFakeControl('setRecord', h, 6, 2, 0, qx_put(acq, 24, 'uint32', 2));
QxMlFakeControl('setTransferExAnswer', h, typecast(int16(1:20), 'uint8'), 3, 1);
QxMlFakeControl('clearLog');
[status, data, info] = QxMl(41, h, struct('Channel', 0, 'StartSegment', 1, 'SegmentCount', 2, 'Length', 5));
qx_eq(status, 1, 'two-board transfer');
qx_eq(data, int16([1:20 1:20]), 'each board fills its half');
qx_eq([info.ChannelCount info.DataFormat], [4 3], 'channel count and data format');
[c, i] = qx_calls('QxTransferEx');
qx_eq(numel(c), 2, 'one call per board');
r1 = QxMlFakeControl('callRecord', i(1));
r2 = QxMlFakeControl('callRecord', i(2));
qx_eq([qx_get(r1, 0, 'uint16') qx_get(r2, 0, 'uint16')], [1 3], 'first channel of each board');
qx_eq([qx_get(r1, 4, 'uint32') qx_get(r1, 8, 'uint32') qx_get(r1, 12, 'uint32') qx_get(r1, 24, 'int64')], [64 1 2 5], 'mode 64, segments, length');
qx_eq([qx_get(r1, 40, 'int64') qx_get(r2, 40, 'int64')], [40 40], 'each call its own share of the bytes');
qx_eq(qx_get(r2, 32, 'uint64') - qx_get(r1, 32, 'uint64'), 40, 'the second into the second half');
% One channel: one call, mode 0.
QxMlFakeControl('clearLog');
[status, data, info] = QxMl(41, h, struct('Channel', 3, 'StartSegment', 2, 'SegmentCount', 1, 'Length', 5));
[c, i] = qx_calls('QxTransferEx');
r = QxMlFakeControl('callRecord', i);
qx_eq([numel(c) qx_get(r, 0, 'uint16') qx_get(r, 4, 'uint32') info.ChannelCount numel(data)], [1 3 0 1 5], 'one channel');
% A failed transfer ends the loop and leaves the result structure empty.
QxMlFakeControl('setTransferExAnswer', h, uint8([]), 0, -53);
QxMlFakeControl('clearLog');
[status, data, info] = QxMl(41, h, struct('Channel', 0, 'StartSegment', 1, 'SegmentCount', 1, 'Length', 5));
qx_eq([status numel(qx_calls('QxTransferEx'))], [-53 1], 'the first failure ends it');
qx_eq({info.ChannelCount, info.DataFormat}, {[], []}, 'no result values');
% An array that cannot be made: -9 and no transfer.
QxMlFakeControl('clearLog');
qx_eq(QxMl(41, h, struct('Channel', 1, 'StartSegment', 1, 'SegmentCount', 1e6, 'Length', 1e15)), -9, 'too large');
qx_eq(numel(qx_calls('QxTransferEx')), 0, 'nothing transferred');
% The class follows the sample size.
for row = {{struct('SampleBits', 8, 'SampleSize', 1), 'uint8'}, {struct('SampleBits', 12, 'SampleSize', 4), 'int32'}}
  h = qx_fake(row{1}{1});
  QxMlFakeControl('setTransferExAnswer', h, uint8([]), 1, 1);
  [status, data] = QxMl(41, h, struct('Channel', 1, 'StartSegment', 1, 'SegmentCount', 1, 'Length', 4));
  qx_eq(class(data), row{1}{2}, 'class by sample size');
end

% Time stamps of segments: 32-byte records, ticks in microseconds.
h = qx_fake();
QxMlFakeControl('setTransferExAnswer', h, typecast(int64([1000 0 0 0 3000 0 0 0]), 'uint8'), 0, 1);
[status, stamps] = QxMl(42, h, 1, 2);
qx_eq([status stamps], [-7 0 0], 'no tick frequency: zeros and its status');
QxMlFakeControl('setRecord', h, 7, 10, 0, typecast(int64(1e9), 'uint8'));
QxMlFakeControl('clearLog');
[status, stamps] = QxMl(42, h, 3, 2);
qx_eq([status stamps], [1 1 3], 'microseconds');
[c, i] = qx_calls('QxTransferEx');
r = QxMlFakeControl('callRecord', i);
qx_eq([qx_get(r, 0, 'uint16') qx_get(r, 4, 'uint32') qx_get(r, 8, 'uint32') qx_get(r, 12, 'uint32') qx_get(r, 24, 'int64') qx_get(r, 40, 'int64')], [1 128 3 2 32 64], 'time-stamp request');
QxMlFakeControl('setTransferExAnswer', h, uint8([]), 0, -45);
[status, stamps] = QxMl(42, h, 1, 3);
qx_eq([status stamps], [-45 0 0 0], 'failed transfer: zeros');
[status, stamps] = QxMl(42, h, 1, 2^32 - 1);
qx_eq({status, stamps}, {-9, []}, 'a buffer too large to make: -9, output 2 empty');

% Extraction: channel, segment, sample order into a ChannelCount x SegmentCount x Length array.
[status, out] = QxMl(43, h, int16(1:12), struct('ChannelCount', 2, 'SegmentCount', 2, 'DataFormat', 1, 'Length', 3));
qx_eq(size(out), [2 2 3], 'shape');
qx_eq(class(out), 'int16', 'class of the input');
qx_eq(squeeze(out(1, 1, :))', int16(1:3), 'channel 1 segment 1');
qx_eq(squeeze(out(1, 2, :))', int16(4:6), 'channel 1 segment 2');
qx_eq(squeeze(out(2, 1, :))', int16(7:9), 'channel 2 segment 1');
qx_eq(squeeze(out(2, 2, :))', int16(10:12), 'channel 2 segment 2');
[status, out] = QxMl(43, h, (1:4)', struct('ChannelCount', 1, 'SegmentCount', 2, 'DataFormat', 1, 'Length', 3));
qx_eq(squeeze(out(1, 2, :))', [4 0 0], 'a short column: what it lacks stays 0');
