% Merging into the committed records, commits on change and the queries, against the fake.
h = qx_fake(struct('ChannelCount', 4, 'TriggerMachineCount', 2));
ACQ = 6; CHANNEL = 4; TRIGGER = 5; PENDING = 1; COMMITTED = 2;

% Unchanged values: no set, status 1. Fields of other names are ignored.
qx_eq(QxMl(4, h, struct('SampleRate', 1e8, 'Mode', 1, 'Depth', 8192, 'SampleBits', 8, 'Other', 3)), 1, 'unchanged');
qx_eq(qx_ops(), {'QxGet'}, 'only the committed record is read');
c = QxMlFakeControl('calls');
qx_eq(c.Args(1:2), [ACQ COMMITTED], 'committed acquisition record');

% A change starts from the committed record: what was stored and not committed is replaced.
pending = QxMlFakeControl('getRecord', h, ACQ, PENDING, 0);
QxMlFakeControl('setRecord', h, ACQ, PENDING, 0, qx_put(pending, 48, 'int64', 4096));
QxMlFakeControl('clearLog');
qx_eq(QxMl(4, h, struct('segmentsize', 1000, 'TriggerTimeout', 5.7)), 1, 'changed');
[c, i] = qx_calls('QxSet');
qx_eq(c.Args(1), 6, 'acquisition record set');
sent = QxMlFakeControl('callRecord', i);
qx_eq(qx_get(sent, 48, 'int64'), 8192, 'depth from the committed record');
qx_eq(qx_get(sent, 56, 'int64'), 1000, 'segment size given');
qx_eq(qx_get(sent, 64, 'int64'), 50, 'time-out 5.7 us in units of 100 ns');
QxMl(4, h, struct('TriggerTimeout', -3, 'SampleRate', 1e20, 'Mode', NaN));
[c, i] = qx_calls('QxSet');
sent = QxMlFakeControl('callRecord', i(end));
qx_eq(qx_get(sent, 64, 'int64'), -1, 'a negative time-out waits for ever');
qx_eq(qx_get(sent, 8, 'int64'), double(intmax('int64')), 'the rate saturates');
qx_eq(qx_get(sent, 24, 'uint32'), 0, 'NaN gives 0');

% Commits: unchanged gives 1 and no action; OnChange 0 always commits.
h = qx_fake(struct('ChannelCount', 4, 'TriggerMachineCount', 2));
qx_eq(QxMl(7, h), 1, 'nothing pending');
qx_eq(numel(qx_calls('QxDo')), 0, 'no commit');
qx_eq(QxMl(7, h, {struct('OnChange', 0)}), 1, 'forced commit');
c = qx_calls('QxDo');
qx_eq(c.Args(1), 1, 'commit action');
QxMl(4, h, struct('Depth', 4096));
QxMlFakeControl('clearLog');
QxMl(7, h, {struct('Coerce', 1)});
c = qx_calls('QxDo');
qx_eq(c.Args(1), 7, 'a pending change commits, coercing');
QxMlFakeControl('clearLog');
qx_eq(QxMl(7, h), 1, 'the second commit finds nothing changed');
qx_eq(numel(qx_calls('QxDo')), 0, 'and commits nothing');
% A change only in the second trigger engine is seen.
t2 = QxMlFakeControl('getRecord', h, TRIGGER, PENDING, 2);
QxMlFakeControl('setRecord', h, TRIGGER, PENDING, 2, qx_put(t2, 12, 'int32', 40));
QxMlFakeControl('clearLog');
QxMl(7, h);
qx_eq(numel(qx_calls('QxDo')), 1, 'second trigger changed');
% A failed read counts as changed: the commit is tried and its status returned.
QxMlFakeControl('setAnswer', 'QxGet', h, -45);
QxMlFakeControl('setAnswer', 'QxDo', h, -38);
QxMlFakeControl('clearLog');
qx_eq(QxMl(7, h), -38, 'commit after a failed read');
QxMlFakeControl('clearAnswer', 'QxGet', h);
QxMlFakeControl('clearAnswer', 'QxDo', h);
% So does a failed read of the system information, which the channels are compared by.
QxMlFakeControl('setAnswer', 'QxGetSystemInfo', h, -45);
QxMlFakeControl('clearLog');
QxMl(7, h);
qx_eq(numel(qx_calls('QxDo')), 1, 'commit after a failed information read');
QxMlFakeControl('clearAnswer', 'QxGetSystemInfo', h);
% A change in the second channel of a dual group is not seen (channels 1 and 3 carry them).
acq = QxMlFakeControl('getRecord', h, ACQ, PENDING, 0);
QxMlFakeControl('setRecord', h, ACQ, PENDING, 0, qx_put(acq, 24, 'uint32', 2));
QxMl(7, h);
c2 = QxMlFakeControl('getRecord', h, CHANNEL, PENDING, 2);
QxMlFakeControl('setRecord', h, CHANNEL, PENDING, 2, qx_put(c2, 12, 'uint32', 400));
QxMlFakeControl('clearLog');
qx_eq(QxMl(7, h), 1, 'channel 2 in dual mode');
qx_eq(numel(qx_calls('QxDo')), 0, 'not seen, not committed');
acq = QxMlFakeControl('getRecord', h, ACQ, PENDING, 0);
QxMlFakeControl('setRecord', h, ACQ, PENDING, 0, qx_put(acq, 24, 'uint32', 1));
QxMl(7, h);

% Channels: coupling bits, flags; an unchanged element sets nothing; a failure ends the loop.
QxMlFakeControl('clearLog');
s = struct('Channel', {2, 3}, 'Coupling', {2, 1}, 'DiffInput', {1, 0}, 'Filter', {5, 0});
qx_eq(QxMl(5, h, s), 1, 'two elements');
[c, i] = qx_calls('QxSet');
qx_eq(numel(c), 1, 'only the changed channel is set');
sent = QxMlFakeControl('callRecord', i);
qx_eq(qx_get(sent, 4, 'uint32'), 2, 'channel 2');
qx_eq(qx_get(sent, 8, 'uint32'), 6, 'AC with the differential bit');
qx_eq(qx_get(sent, 20, 'uint32'), 1, 'filter as 0 or 1');
QxMlFakeControl('clearLog');
qx_eq(QxMl(5, h, struct('Channel', {9, 1}, 'InputRange', {400, 400})), -23, 'no channel 9');
qx_eq(qx_ops(), {'QxGet'}, 'the loop ends at the failure');

% Triggers: the external defaults are set before merging and sent with a change only.
t1 = QxMlFakeControl('getRecord', h, TRIGGER, COMMITTED, 1);
QxMlFakeControl('setRecord', h, TRIGGER, COMMITTED, 1, qx_put(t1, 24, 'uint32', 5000));
QxMlFakeControl('clearLog');
qx_eq(QxMl(6, h, struct('Trigger', 1, 'Level', 0)), 1, 'level unchanged');
qx_eq(numel(qx_calls('QxSet')), 0, 'the defaults alone are not sent');
qx_eq(QxMl(6, h, struct('Trigger', 1, 'Level', 30, 'Slope', 0)), 1, 'level changed');
[c, i] = qx_calls('QxSet');
sent = QxMlFakeControl('callRecord', i);
qx_eq([qx_get(sent, 8, 'uint32') qx_get(sent, 12, 'int32')], [0 30], 'slope and level');
qx_eq(qx_get(sent, 24, 'uint32'), 2000, 'external range 2000');
qx_eq(qx_get(sent, 28, 'uint32'), 1000000, 'external impedance');

% Queries of the committed records, once the changes above are committed.
qx_eq(QxMl(7, h), 1, "commit the channel and trigger changes");
acq = QxMlFakeControl('getRecord', h, ACQ, COMMITTED, 0);
QxMlFakeControl('setRecord', h, ACQ, COMMITTED, 0, qx_put(acq, 64, 'int64', 55));
[status, a] = QxMl(13, h);
qx_eq(status, 1, 'acquisition query');
qx_eq(fieldnames(a)', {'SampleRate', 'ExtClock', 'Mode', 'SampleBits', 'SampleResolution', ...
      'SampleSize', 'SegmentCount', 'Depth', 'SegmentSize', 'TriggerTimeout', 'TriggerDelay', ...
      'TriggerHoldoff', 'SampleOffset', 'TimeStampConfig'}, 'acquisition fields');
qx_eq([a.SampleRate a.Depth a.TriggerTimeout], [1e8 4096 5.5], 'rate, depth, time-out in us');
qx_eq(QxMl(4, h, a), 1, 'the query given back changes nothing');
[status, ch] = QxMl(14, h, int8(2));
qx_eq([status ch.Channel ch.Coupling ch.DiffInput ch.Filter], [1 2 2 1 1], 'channel 2');
[status, ch] = QxMl(14, h, 7);
qx_eq([status ch], [-23 0], 'a missing channel');
[status, t] = QxMl(15, h, 2);
qx_eq([t.Trigger t.Level], [2 40], 'trigger 2 as committed');
[status, t] = QxMl(15, h);
qx_eq([t.Trigger t.Slope t.Level t.ExtRange], [1 0 30 2000], 'trigger 1 by default');
