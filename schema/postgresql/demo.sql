-- Demo data (the same rows as ../demo.sql) for a hub whose node id is HUB_LOCAL (the default LOCAL_ALIAS of hub.conf): two
-- remote servers, managed systems online and offline, two managed system lists with
-- affinities, situations with templates and managed objects, status history, and rows of
-- the DEMO application.
BEGIN;

INSERT INTO q7srv.inodests (NODE, THRUNODE, Q7ONLINE, ORIGINNODE, PRODUCT, AFFINITIES) VALUES
  ('HUB_LOCAL',         'HUB_LOCAL', 'Y', 'HUB_LOCAL',         'EM', '################################'),
  ('REMOTE_A',         'HUB_LOCAL', 'Y', 'REMOTE_A',         'SM', '################################'),
  ('REMOTE_B',         'HUB_LOCAL', 'N', 'REMOTE_B',         'SM', '################################'),
  ('Primary:web1:LZ',  'REMOTE_A', 'Y', 'Primary:web1:LZ',  'LZ', 'AFF.LINUX.0000000000000000000000001'),
  ('Primary:web2:LZ',  'REMOTE_A', 'Y', 'Primary:web2:LZ',  'LZ', 'AFF.LINUX.0000000000000000000000001'),
  ('Primary:db1:LZ',   'REMOTE_A', 'N', 'Primary:db1:LZ',   'LZ', 'AFF.LINUX.0000000000000000000000001'),
  ('Primary:win1:NT',  'REMOTE_B', 'N', 'Primary:win1:NT',  'NT', 'AFF.WINDOWS.00000000000000000000002'),
  ('Primary:win2:NT',  'HUB_LOCAL', 'Y', 'Primary:win2:NT',  'NT', 'AFF.WINDOWS.00000000000000000000002');

-- The servers (*ALL_QRV with the hub in *HUB) and two lists of managed systems.
INSERT INTO q7srv.tnodelst (NODE, NODELIST, AFFINITIES, LOCFLAG, LSTDATE, LSTUSRPRF, NODETYPE, QIBCLASSID) VALUES
  ('HUB_LOCAL',        '*HUB',       '################################', '', '', 'demo', 'M', '5529'),
  ('REMOTE_A',        '*ALL_QRV',   '################################', '', '', 'demo', 'M', '5529'),
  ('REMOTE_B',        '*ALL_QRV',   '################################', '', '', 'demo', 'M', '5529'),
  ('Primary:web1:LZ', 'Web_Servers', 'AFF.LINUX.0000000000000000000000001', '', '', 'demo', 'M', '5529'),
  ('Primary:web2:LZ', 'Web_Servers', 'AFF.LINUX.0000000000000000000000001', '', '', 'demo', 'M', '5529'),
  ('Primary:win1:NT', 'Windows',     'AFF.WINDOWS.00000000000000000000002', '', '', 'demo', 'M', '5529'),
  ('Primary:win2:NT', 'Windows',     'AFF.WINDOWS.00000000000000000000002', '', '', 'demo', 'M', '5529');

INSERT INTO q7srv.ttmplsit (NAME, TEMPLATE, STATE) VALUES
  ('Disk_Full',     'Storage',  'Critical'),
  ('Disk_Full',     'Services', 'Warning'),
  ('High_CPU',      'Services', 'Warning');

INSERT INTO q7srv.tmanobjs (NAME, NODE, TEMPLATE) VALUES
  ('Web storage',   'Web_Servers',                     'Storage'),
  ('Order service', 'Primary:web1:LZ,Primary:win2:NT', 'Services');

INSERT INTO q7srv.tsitstsh (SITNAME, ORIGINNODE, ATOMIZE, TYPE, DELTASTAT, RESULTS, LCLTMSTMP, GBLTMSTMP, LOCFLAG, NODE) VALUES
  ('Disk_Full', 'Primary:web1:LZ', '/var', '0', 'Y', 'USR=demo;DATA=/var 97% used~', '1261220080000000', '1261220080000000', '  ', 'HUB_LOCAL'),
  ('High_CPU',  'Primary:win2:NT', '',     '0', 'Y', 'USR=demo;DATA=cpu 93%~',       '1261220081500000', '1261220081500000', '  ', 'HUB_LOCAL'),
  ('High_CPU',  'Primary:win2:NT', '',     '0', 'A', 'USR=demo;TXT=looking;~',       '1261220082000000', '1261220082000000', '  ', 'HUB_LOCAL');

INSERT INTO demo.disk (ORIGINNODE, MOUNTPT, SIZEMB, USEDMB, STATE, TIMESTAMP) VALUES
  ('Primary:web1:LZ', '/',    20480, 8200,  1, '1261222080000000'),
  ('Primary:web1:LZ', '/var', 10240, 9930,  2, '1261222080000000'),
  ('Primary:web2:LZ', '/',    20480, 5100,  1, '1261222080000000'),
  ('Primary:win2:NT', 'C:',   102400, 40960, 1, '1261222080000000');

INSERT INTO demo.disk_h (WRITETIME, ORIGINNODE, MOUNTPT, SIZEMB, USEDMB, STATE, TIMESTAMP) VALUES
  ('1261222070000000', 'Primary:web1:LZ', '/var', 10240, 9700, 1, '1261222070000000'),
  ('1261222075000000', 'Primary:web1:LZ', '/var', 10240, 9850, 2, '1261222075000000'),
  ('1261222080000000', 'Primary:web1:LZ', '/var', 10240, 9930, 2, '1261222080000000');

INSERT INTO demo.process (ORIGINNODE, PID, NAME, USERNAME, CPUPCT, MEMKB, TIMESTAMP) VALUES
  ('Primary:web1:LZ', 1,    'init',     'root',      10,   2048,   '1261222080000000'),
  ('Primary:web1:LZ', 812,  'httpd',    'www-data',  1250, 184320, '1261222080000000'),
  ('Primary:win2:NT', 4,    'System',   'SYSTEM',    320,  144,    '1261222080000000'),
  ('Primary:win2:NT', 2210, 'orders',   'Jürgen',    9300, 512000, '1261222080000000');

INSERT INTO demo.process_h (WRITETIME, ORIGINNODE, PID, NAME, USERNAME, CPUPCT, MEMKB, TIMESTAMP) VALUES
  ('1261222075000000', 'Primary:win2:NT', 2210, 'orders', 'Jürgen', 8800, 498000, '1261222075000000');

COMMIT;
