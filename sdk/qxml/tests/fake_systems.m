% Systems, handles, information, capabilities, options, serial numbers and texts against
% the recording fake.
h = qx_fake(struct('ChannelCount', 4, 'BoardName', uint8([double('Demo ') 177 double('1V')])));

% A handle that is not a real 1x1 double in 0 .. 2^32 - 1 counts as handle 0.
bad = {'abc', [h h], 2^32, -1, int32(h), {}};
for k = 1:numel(bad)
  QxMlFakeControl('clearLog');
  [status, info] = QxMl(3, bad{k});
  c = qx_calls('QxGetSystemInfo');
  qx_eq(c.Handle, 0, sprintf('handle %s', qx_str(bad{k})));
  qx_eq(status, -6, 'status of handle 0');
  qx_eq(info, 0, 'output 2 after a failure');
end
QxMlFakeControl('clearLog');
QxMl(3);
c = qx_calls('QxGetSystemInfo');
qx_eq(c.Handle, 0, 'an omitted handle');

% System information, the board name converted from the code page to UTF-8.
[status, info] = QxMl(3, h);
qx_eq(status, 1, 'information read');
qx_eq(fieldnames(info)', {'MaxMemory', 'SampleBits', 'SampleResolution', 'SampleSize', ...
      'SampleOffset', 'BoardType', 'BoardName', 'AddonOptions', 'BaseBoardOptions', ...
      'TriggerCount', 'ChannelCount', 'BoardCount'}, 'information fields');
qx_eq(info.ChannelCount, 4, 'channel count');
qx_eq(double(info.BoardName), [double('Demo ') 194 177 double('1V')], 'board name in UTF-8');

% Locking with options, the handle set, freeing one and all.
QxMlFakeControl('addSystem', 262162, struct('ChannelCount', 2, 'SampleBits', 8));
QxMlFakeControl('clearLog');
qx_eq(QxMl(1, {struct('Channels', 8)}), -21, 'no system with 8 channels');
second = QxMl(1, {struct('channels', 2, 'SampleBits', 8)});
qx_eq(second, 262162, 'the 8-bit system, option names in any case');
c = qx_calls('QxGetSystem');
qx_eq(c(2).Args, [0 2 8 0], 'options passed');
QxMlFakeControl('clearLog');
qx_eq(QxMl(2, second), 1, 'free');
qx_eq(QxMl(2, second), -6, 'freed twice');
second = QxMl(1, {struct('Index', 2)});
QxMlFakeControl('clearLog');
qx_eq(QxMl(20), 1, 'free all');
qx_eq(qx_ops(), {'QxDo', 'QxFreeSystem', 'QxDo', 'QxFreeSystem'}, 'abort, then free each');
c = QxMlFakeControl('calls');
qx_eq([c.Handle], [h h second second], 'in handle order');
qx_eq(c(1).Args(1), 4, 'abort action');
QxMlFakeControl('clearLog');
QxMl(20);
qx_eq(numel(qx_ops()), 0, 'the set is empty afterwards');
h = QxMl(1);

% Error texts: the library's text; a code without one prints the failure.
text = QxMl(16, -6);
qx_eq(ischar(text) && ~isempty(text), true, 'text of -6');
printed = evalc('unknown = QxMl(16, -123456);');
qx_eq(strtrim(printed), 'QxGetErrorString failed. Error code -7', 'printed failure');
qx_eq(ischar(unknown), true, 'still a text');

% Capabilities.
QxMlFakeControl('setCaps', h, hex2dec('50000'), typecast(uint32(5), 'uint8'), 1);
[n, modes] = QxMl(17, h, 0x50000);
qx_eq(n, 1, 'entry count of the mask');
qx_eq({modes.Text}, {'Single', 'Quad'}, 'mask 0x5');
qx_eq([modes.Mode], [1 4], 'mode bits');
entry = @(value, text) [typecast(uint32(value), 'uint8') uint8(text) zeros(1, 32 - numel(text), 'uint8') zeros(1, 4, 'uint8')];
ranges = [entry(2000, ['+/-1 V']) entry(400, [177 double('200 mV')])];
QxMlFakeControl('setCaps', h, hex2dec('20001'), ranges, 2);
[n, r] = QxMl(17, h, 0x20001);
qx_eq(n, 2, 'two ranges');
qx_eq([r.InputRange], [2000 400], 'range values');
qx_eq(double(r(2).Text), [194 177 double('200 mV')], 'caps text in UTF-8');
qx_eq(r(1).Channel, 1, 'channel from the id');
QxMlFakeControl('setCaps', h, hex2dec('30000'), entry(50, '50 Ohm'), 1);
[n, r] = QxMl(17, h, int32(0x30000));
qx_eq(r.Channel, 'ExternalTrigger', 'channel 0 is the external trigger');
qx_eq(fieldnames(r)', {'Impedance', 'Text', 'Channel'}, 'impedance fields');
rates = [typecast(int64(1e9), 'uint8') uint8('1 GS/s') zeros(1, 26, 'uint8')];
QxMlFakeControl('setCaps', h, hex2dec('10000'), rates, 1);
[n, r] = QxMl(17, h, 0x10000);
qx_eq([r.SampleRate n], [1e9 1], 'sample rates');
qx_eq(r.Text, '1 GS/s', 'rate text');
QxMlFakeControl('setCaps', h, hex2dec('60002'), typecast(uint32(9), 'uint8'), 1);
[n, r] = QxMl(17, h, 0x60002);
qx_eq({r.Text}, {'DC', 'Direct ADC'}, 'coupling bits 1 and 8');
qx_eq([r.Channel], [2 2], 'their channel');
QxMlFakeControl('setCaps', h, hex2dec('70000'), typecast(uint32(77), 'uint8'), 1);
[n, v] = QxMl(17, h, 0x70000);
qx_eq(v, 77, 'another category gives its first word');
QxMlFakeControl('clearLog');
[n, v] = QxMl(17, h, 0x450000);
c = qx_calls('QxGetSystemCaps');
qx_eq(numel(c), 1, 'one call for 0x450000');
qx_eq(c.Args(1:3), [hex2dec('450000') 0 0], 'no buffer and no size');
qx_eq([n v], [-7 0], 'its status, output 2 is 0');
[n, v] = QxMl(17, h, 0x20005);
qx_eq([n v], [-7 0], 'a failed size query');

% Extended options: image 1 word 512, image 2 word 0x2000.
QxMlFakeControl('setRecord', h, 7, 9, 0, typecast(uint32([512 8192]), 'uint8'));
[anyBit, options] = QxMl(19, h);
qx_eq(anyBit, 1, 'an option bit is set');
qx_eq({options.Option}, {'FFT 4096', 'Data Streaming'}, 'options');
qx_eq([options.OptionConstant], [512 8192], 'option constants');
qx_eq([options.ModeConstant], [hex2dec('40000000') hex2dec('80000000')], 'mode constants');
qx_eq([options.Image], [1 2], 'images');
QxMlFakeControl('setRecord', h, 7, 9, 0, typecast(uint32([64 0]), 'uint8'));
[anyBit, options] = QxMl(19, h);
qx_eq({options.Option}, {'FFT 8192', 'None'}, 'FFT 8192, and none');
qx_eq(options(2).ModeConstant, 0, 'no mode constant without an option');

% Serial numbers: the board must exist.
board = @(index, serial) [typecast(uint32([76 index 4096]), 'uint8') uint8(serial) zeros(1, 32 - numel(serial), 'uint8') zeros(1, 32, 'uint8')];
QxMlFakeControl('setRecord', h, 1, 1, 0, [typecast(uint32(1), 'uint8') board(1, 'QX1234')]);
[status, serial] = QxMl(44, h);
qx_eq(status, 1, 'serial read');
qx_eq(serial, 'QX1234', 'serial of board 1');
QxMlFakeControl('clearLog');
[status, serial] = QxMl(44, h, 0);
qx_eq([status serial], [-68 0], 'board 0');
qx_eq(qx_ops(), {'QxGetSystemInfo'}, 'nothing read for board 0');
[status, serial] = QxMl(44, h, 2);
qx_eq(status, -68, 'board 2 of a one-board system');

% Counts of the system.
QxMlFakeControl('setRecordSize', 17, 4);
QxMlFakeControl('clearLog');
qx_eq(QxMl(25, h, uint16(12)), 1, 'set average count');
[c, i] = qx_calls('QxSet');
qx_eq(c.Args(1), 17, 'parameter 17');
qx_eq(qx_get(QxMlFakeControl('callRecord', i), 0, 'uint32'), 12, 'count sent');
QxMlFakeControl('setRecord', h, 0, 17, 0, typecast(uint32(33), 'uint8'));
qx_eq(QxMl(26, h), 33, 'get average count');
qx_eq(QxMl(45, h), -7, 'tail size not canned');
QxMlFakeControl('setRecord', h, 0, 201, 0, typecast(uint32(128), 'uint8'));
qx_eq(QxMl(45, h), 128, 'tail size');
