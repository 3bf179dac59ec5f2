function h = qx_fake(info, handle)
  % A fresh fake with one system (fields of the system record, defaults of the fake's
  % control otherwise), locked through the extension; the call log starts empty.
  if nargin < 1
    info = struct();
  end
  if nargin < 2
    handle = 262161;  % 0x40011, an emulated system's lookup handle
  end
  QxMl(20);
  QxMlFakeControl('reset');
  QxMlFakeControl('addSystem', handle, info);
  h = QxMl(1);
  QxMlFakeControl('clearLog');
end
