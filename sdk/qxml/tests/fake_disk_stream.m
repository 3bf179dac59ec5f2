% Disk streaming against the fake: the record sent, the channel check by the mode and the
% range checks that print their message and raise an empty error.
h = qx_fake(struct('ChannelCount', 4));
acq = QxMlFakeControl('getRecord', h, 6, 2, 0);
QxMlFakeControl('setRecord', h, 6, 2, 0, qx_put(acq, 24, 'uint32', 2));  % dual mode
QxMlFakeControl('setExpertAnswer', h, hex2dec('6000000A'), 44, typecast(uint32(77), 'uint8'), 1);

QxMlFakeControl('clearLog');
[status, result] = QxMl(31, h);
qx_eq([status result], [1 77], 'defaults: status and result word');
[c, i] = qx_calls('QxExpertCall');
r = QxMlFakeControl('callRecord', i);
qx_eq(numel(r), 352, 'record size');
qx_eq([qx_get(r, 4, 'uint32') qx_get(r, 8, 'int32') qx_get(r, 24, 'int64')], [hex2dec('6000000A') -1 8192], 'function, time-out, length');
qx_eq([qx_get(r, 32, 'uint32') qx_get(r, 36, 'uint32') qx_get(r, 40, 'uint32') qx_get(r, 48, 'uint32') qx_get(r, 52, 'uint32') qx_get(r, 56, 'uint32') qx_get(r, 60, 'uint16')], ...
      [1 1 1 1 500 1 1], 'record start and count, acquisitions, time stamps, wait, channels');
qx_eq(char(r(93:104)), 'Signal Files', 'default folder');

% TransferLength up to SegmentSize + 1 passes; channels 1 and 3 carry the dual groups.
QxMlFakeControl('clearLog');
status = QxMl(31, h, 'Data', [1 3], struct('TransferLength', 8193, 'RecordStart', 0, 'TimeStamp', 5));
qx_eq(status, 1, 'length SegmentSize + 1');
[c, i] = qx_calls('QxExpertCall');
r = QxMlFakeControl('callRecord', i);
qx_eq([qx_get(r, 24, 'int64') qx_get(r, 32, 'uint32') qx_get(r, 48, 'uint32')], [8193 1 1], 'length, record start 0 as 1, time stamp flag');
qx_eq([qx_get(r, 56, 'uint32') qx_get(r, 60, 'uint16') qx_get(r, 62, 'uint16')], [2 1 3], 'the channel list');
qx_eq(char(r(93:96)), 'Data', 'folder given');
qx_eq(r(97), uint8(0), 'folder terminated');

% {inputs after the handle, printed line}
failing = {
  {'Data', 1, struct('TransferLength', 8194)}, 'Error: Transfer length (8194) is greater than the maximum valid length (8193)'
  {'Data', 1, struct('TransferStart', -1)}, 'Error: Start position (-1) is outside the bounds of valid data (0 to 8192)'
  {'Data', 1, struct('RecordCount', 2)}, 'Error: Record count (2) is greater than the maximum valid record count (1)'
};
for k = 1:rows(failing)
  QxMlFakeControl('clearLog');
  args = failing{k, 1};
  printed = evalc('qx_raises(@() QxMl(31, h, args{:}), 0, '''', failing{k, 2})');
  qx_eq(printed, [char(10) failing{k, 2}], 'printed message');
  qx_eq(numel(qx_calls('QxExpertCall')), 0, [failing{k, 2} ': nothing sent']);
end

% A second channel that is not the first of its group: -23 and nothing sent.
QxMlFakeControl('clearLog');
qx_eq(QxMl(31, h, 'Data', [1 2]), -23, 'channel 2 in dual mode');
qx_eq(numel(qx_calls('QxExpertCall')), 0, 'nothing sent');
qx_eq(QxMl(31, h, 'Data', [3 5]), -23, 'channel 5 of four');

% The other disk-stream calls: one function id each; status takes a wait value.
ids = [32 hex2dec('6000000B'); 33 hex2dec('6000000C'); 34 hex2dec('6000000F'); 35 hex2dec('60000010');
       36 hex2dec('6000000D'); 37 hex2dec('60000011'); 38 hex2dec('6000000E')];
for k = 1:rows(ids)
  QxMlFakeControl('clearLog');
  qx_eq(QxMl(ids(k, 1), h), -45, sprintf('command %d without a script', ids(k, 1)));
  c = qx_calls('QxExpertCall');
  qx_eq(c.Args(1), ids(k, 2), sprintf('function of command %d', ids(k, 1)));
end
QxMlFakeControl('clearLog');
QxMl(33, h, 250);
[c, i] = qx_calls('QxExpertCall');
qx_eq(qx_get(QxMlFakeControl('callRecord', i), 52, 'uint32'), 250, 'wait value');
