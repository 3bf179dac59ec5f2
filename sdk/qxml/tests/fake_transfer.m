% Actions and single-channel transfers against the fake: the class of the samples array by
% mode and system, the samples themselves, time stamps and the length check.
h = qx_fake(struct('ChannelCount', 2));
samples = int16([100 -200 300 -400 500 -600]);
QxMlFakeControl('setSamples', h, 1, typecast(samples, 'uint8'));

actions = {8, 2; 10, 3; 11, 4; 18, 8; 24, 5};
for k = 1:rows(actions)
  QxMlFakeControl('clearLog');
  qx_eq(QxMl(actions{k, 1}, h), 1, sprintf('command %d', actions{k, 1}));
  c = qx_calls('QxDo');
  qx_eq(c.Args(1), actions{k, 2}, sprintf('action of command %d', actions{k, 1}));
end
qx_eq(QxMl(9, h), 0, 'status: ready');

[status, data, result] = QxMl(12, h, struct('Channel', 1, 'Start', 1, 'Length', 4));
qx_eq(status, 1, 'transfer');
qx_eq(data, samples(2:5), 'the samples, as int16');
qx_eq([result.ActualStart result.ActualLength], [1 4], 'result structure');
c = qx_calls('QxTransfer');
qx_eq(c.Args(1:3), [1 1 4], 'channel, start and length sent');

% {system, transfer mode, class}
classes = {
  struct('SampleBits', 16, 'SampleSize', 2), 1, 'single'
  struct('SampleBits', 16, 'SampleSize', 2), 16, 'int32'
  struct('SampleBits', 16, 'SampleSize', 2), 4, 'int16'
  struct('SampleBits', 8, 'SampleSize', 1), 0, 'uint8'
  struct('SampleBits', 32, 'SampleSize', 4), 0, 'int32'
  struct('SampleBits', 8, 'SampleSize', 2), 0, 'int16'
  struct('SampleBits', 12, 'SampleSize', 4), 0, 'int32'
  struct('SampleBits', 14, 'SampleSize', 2), 0, 'int16'
};
for k = 1:rows(classes)
  h = qx_fake(classes{k, 1});
  QxMlFakeControl('setSamples', h, 1, uint8(1:16));
  [status, data] = QxMl(12, h, struct('Channel', 1, 'Mode', classes{k, 2}, 'Length', 2));
  what = sprintf('%d bits, %d bytes, mode %d', classes{k, 1}.SampleBits, classes{k, 1}.SampleSize, classes{k, 2});
  qx_eq(status, 1, what);
  qx_eq(class(data), classes{k, 3}, what);
  qx_eq(size(data), [1 2], [what ': 1 x Length']);
end
h = qx_fake(struct('SampleBits', 8, 'SampleSize', 1));
QxMlFakeControl('setSamples', h, 1, uint8([10 20 30]));
[status, data] = QxMl(12, h, struct('Channel', 1, 'Length', 3));
qx_eq(data, uint8([10 20 30]), '8-bit samples');

% A length below 1 transfers nothing.
QxMlFakeControl('clearLog');
[status, data] = QxMl(12, h, struct('Channel', 1, 'Length', 0));
qx_eq(status, -26, 'length 0');
qx_eq(numel(qx_ops()), 0, 'no call');
[status, data] = QxMl(12, h, struct('Channel', 1, 'Length', 1e300));
qx_eq({status, data}, {-9, []}, 'a length too large for memory');
% A failed transfer: its status, no result.
[status, data, result] = QxMl(12, h, struct('Channel', 2, 'Length', 3));
qx_eq([status result], [-23 0], 'channel without samples');

% Time stamps: start 1, ticks in microseconds by the tick frequency.
h = qx_fake(struct('SampleBits', 32, 'SampleSize', 8));
QxMlFakeControl('setSamples', h, 1, typecast(int64([0 1000 2000 3000 4000]), 'uint8'));
[status, stamps, frequency] = QxMl(12, h, struct('Channel', 1, 'Mode', 2, 'Start', 7, 'Length', 3));
qx_eq([status frequency], [-7 0], 'no tick frequency: its failure');
QxMlFakeControl('setRecord', h, 7, 10, 0, typecast(int64(1e9), 'uint8'));
QxMlFakeControl('clearLog');
[status, stamps, frequency] = QxMl(12, h, struct('Channel', 1, 'Mode', 2, 'Start', 7, 'Length', 3));
qx_eq([status frequency], [1 1e9], 'frequency status and value');
qx_eq(stamps, [1 2 3], 'microseconds');
c = qx_calls('QxTransfer');
qx_eq(c.Args(2), 1, 'time stamps start at 1');
[status, stamps, frequency] = QxMl(12, h, struct('Channel', 3, 'Mode', 2, 'Length', 2));
qx_eq([status stamps frequency], [-23 0 0 0], 'failed time-stamp transfer');
