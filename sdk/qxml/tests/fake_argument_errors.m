% Every argument error of the extension with an input that causes it: the host's error
% carries the fixed text, and nothing is sent to a system (no set, action, transfer or
% expert call) before it is raised.
h = qx_fake(struct('ChannelCount', 4));
sig = struct('SampleRate', 1e8, 'RecordStart', 0, 'RecordLength', 100, 'RecordCount', 1, ...
             'SampleBits', 16, 'SampleSize', 2, 'SampleOffset', 0, 'SampleRes', -32768, ...
             'InputRange', 2000, 'DcOffset', 0);
ex = struct('Channel', 1, 'StartSegment', 1, 'SegmentCount', 1, 'Length', 10);
shape = struct('ChannelCount', 1, 'SegmentCount', 1, 'DataFormat', 1, 'Length', 4);

% {inputs, outputs asked for, text}
cases = {
  {{'x'}, 0, 'Invalid parameter'}
  {{[0 1]}, 0, 'Invalid parameter'}
  {{int32(0)}, 0, 'Invalid parameter'}
  {{46}, 0, 'Invalid command'}
  {{-1}, 0, 'Invalid command'}
  {{26}, 0, 'This function requires 1 parameter'}
  {{4, h}, 0, 'This function requires 2 parameters'}
  {{12, h, struct('Length', 1), 1}, 0, 'This function requires 2 parameters'}
  {{42, h, 1}, 0, 'This function requires 3 parameters'}
  {{43, h, 1}, 0, 'This function requires 3 parameters'}
  {{44}, 0, 'This function requires at least 1 parameter'}
  {{39}, 0, 'This function requires at least 1 parameter'}
  {{28, h}, 0, 'This function requires at least 2 parameters'}
  {{30, 1, 8, 16}, 0, 'This function requires at least 4 parameters'}
  {{4, h, 5}, 0, 'Second parameter is not a structure'}
  {{4, h, struct('Mode', {1, 2})}, 0, 'Second parameter cannot be an array of structures'}
  {{12, h, {}}, 0, 'Second parameter is not a structure'}
  {{41, h, struct('Channel', {1, 2})}, 0, 'Second parameter cannot be an array of structures'}
  {{5, h, struct('Coupling', 1)}, 0, 'Channel field not found in structure'}
  {{6, h, struct('Level', 10)}, 0, 'Trigger field not found in structure'}
  {{14, h, 'a'}, 0, 'Invalid channel index'}
  {{15, h, [1 2]}, 0, 'Invalid trigger index'}
  {{16, 'a'}, 0, 'Input must be a scalar value'}
  {{16, [1 2]}, 0, 'Input must be a scalar value'}
  {{17, h}, 2, 'Too few input parameters'}
  {{17, h, 65536}, 1, 'Too few output parameters'}
  {{17, 'a', 65536}, 2, 'First parameters must be a scalar value'}
  {{17, h, 'a'}, 2, 'Second parameter must be a scalar value'}
  {{25, 'a', 3}, 0, 'First parameter must be a scalar value'}
  {{25, h, [1 2]}, 0, 'Second parameter must be a scalar value'}
  {{26, [h h]}, 0, 'First parameter must be a scalar value'}
  {{27, 'a'}, 0, 'First parameter must be a scalar value'}
  {{45, int32(h)}, 0, 'First parameter must be a scalar value'}
  {{22, h, struct('Address', 1, 'DacId', 2)}, 0, 'Error in QxMl_SendDacValue: One or more missing parameters'}
  {{22, h, struct('Address', 1, 'DacId', 2, 'Value', 1.5)}, 0, 'Error in QxMl_SendDacValue: One or more missing parameters'}
  {{22, h, struct('Address', -1.5, 'DacId', 2, 'Value', 0)}, 0, 'Error in QxMl_SendDacValue: One or more missing parameters'}
  {{23, h, struct('Edge', 1, 'Delay', -1.5, 'Fine', 0)}, 0, 'Error in QxMl_SendDelayClock: One or more missing parameters'}
  {{23, h, struct('Edge', 1, 'Delay', 2)}, 0, 'Error in QxMl_SendDelayClock: One or more missing parameters'}
  {{28, h, 5}, 0, 'Third parameter must be an array of data'}
  {{30, 'a', 8, 16, zeros(1, 9), 1}, 0, 'First parameter must be a scalar'}
  {{30, 0, 8, 16, zeros(1, 9), 1}, 0, 'Block number is invalid'}
  {{30, 1, 'a', 16, zeros(1, 9), 1}, 0, 'Second parameter must be a scalar'}
  {{30, 1, 8, [16 16], zeros(1, 9), 1}, 0, 'Third parameter must be a scalar'}
  {{30, 1, 8, 16, 5, 1}, 0, 'Third parameter must be an array of data'}
  {{30, 1, 8, 16, zeros(1, 9), 'a'}, 0, 'Fourth parameter must be a scalar'}
  {{30, 1, 8, 16, zeros(1, 8), 1}, 0, ''}
  {{31, 'a'}, 0, 'This functions requires a system handle as the first parameter'}
  {{31, h, 'dir', [1; 3]}, 0, 'Parameter 2 must be a 1 x n array of channel numbers'}
  {{31, h, 'dir', 1, 5}, 0, 'Fourth parameter must be a structure'}
  {{39, 5}, 0, 'First parameter must be a structure'}
  {{39, sig, 5}, 0, 'Second parameter must be a string'}
  {{39, sig, 'comment', 5}, 0, 'Third parameter must be a string'}
  {{40, uint8(zeros(512, 1))}, 0, 'First parameter must be an array of chars'}
  {{40, int8(zeros(100, 1))}, 0, 'First parameter must be an array of 512 bytes'}
  {{40, int8(zeros(1, 512))}, 0, 'First parameter must be a byte matrix of 512 rows and 1 column'}
  {{41, h, setfield(ex, 'StartSegment', 0)}, 0, 'StartSegment, SegmentCount and Length must be greater then 0'}
  {{41, h, setfield(ex, 'SegmentCount', 0)}, 0, 'StartSegment, SegmentCount and Length must be greater then 0'}
  {{41, h, setfield(ex, 'Length', -5)}, 0, 'StartSegment, SegmentCount and Length must be greater then 0'}
  {{43, h, zeros(1, 4), 5}, 0, 'Third parameter is not a structure'}
  {{43, h, zeros(1, 4), setfield(shape, 'ChannelCount', 0)}, 0, 'QxMl_ExtractEx: Channel count cannot be 0'}
  {{43, h, zeros(1, 4), setfield(shape, 'SegmentCount', 0)}, 0, 'QxMl_ExtractEx: Segment count cannot be 0'}
  {{43, h, zeros(1, 4), setfield(shape, 'DataFormat', 0)}, 0, 'QxMl_ExtractEx: Data format count cannot be 0'}
  {{43, h, zeros(1, 4), setfield(shape, 'Length', 0)}, 0, 'QxMl_ExtractEx: Length cannot be 0'}
  {{43, h, zeros(1, 3), shape}, 0, 'QxMl_ExtractEx: Incoming buffer is too small'}
};
% Every disk-stream command insists on a real 1x1 handle.
for command = 32:38
  cases{end + 1} = {{command, [h h]}, 0, 'This functions requires a system handle as the first parameter'};
end

sent = {'QxSet', 'QxDo', 'QxTransfer', 'QxTransferEx', 'QxExpertCall', 'QxConvertToSigHeader'};
for k = 1:numel(cases)
  inputs = cases{k}{1};
  what = sprintf('row %d (command %s)', k, qx_str(inputs{1}));
  QxMlFakeControl('clearLog');
  qx_raises(@() QxMl(inputs{:}), cases{k}{2}, cases{k}{3}, what);
  ops = qx_ops();
  qx_eq(any(ismember(ops, sent)), false, [what ': nothing sent']);
end

% A fractional command number is truncated; a NaN one is no command.
qx_eq(QxMl(0.7), 1, 'command 0.7 is command 0');
qx_raises(@() QxMl(NaN), 0, 'Invalid command', 'NaN');
