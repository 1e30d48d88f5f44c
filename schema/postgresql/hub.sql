-- The hub's database on PostgreSQL: the same tables, views, history tables, command log,
-- users and settings as the SQLite schema (hub.sql beside this folder), and the role that
-- client statements run under.
--
-- Tables of application APPL are table `table` of schema `appl`; the history of a table is
-- appl.table_h with a leading WRITETIME column. Text columns refuse values longer than
-- their declared size in bytes, so a value always fits the descriptor made from the
-- declared type. A column declared NCHAR in the SQLite schema is CHAR here with the comment
-- 'NCHAR', from which the data server gives it the national type code.
--
-- Client statements run under the role websql_client (created here when the cluster has
-- none), which has no rights on system.users and system.settings; the owner (the user of
-- the database address) must be able to take that role.
--
-- The setting SCHEMA_VERSION holds the schema version; a database of another version is
-- never changed silently.

BEGIN;

DO $$
BEGIN
  CREATE ROLE websql_client NOLOGIN;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
  NULL;
END
$$;
GRANT websql_client TO CURRENT_USER;

CREATE SCHEMA q7srv;
CREATE SCHEMA system;
CREATE SCHEMA demo;

-- Managed system lists: one row per member (NODETYPE M), or the list's thrunode (V).
CREATE TABLE q7srv.tnodelst (
  NODE VARCHAR(32) NOT NULL CHECK (octet_length(NODE) <= 32),
  NODELIST VARCHAR(32) NOT NULL CHECK (octet_length(NODELIST) <= 32),
  AFFINITIES VARCHAR(43) CHECK (octet_length(AFFINITIES) <= 43),
  LOCFLAG CHAR(2) CHECK (octet_length(rtrim(LOCFLAG)) <= 2),
  LSTDATE CHAR(16) CHECK (octet_length(rtrim(LSTDATE)) <= 16),
  LSTUSRPRF VARCHAR(16) CHECK (octet_length(LSTUSRPRF) <= 16),
  NODETYPE CHAR(1) CHECK (octet_length(rtrim(NODETYPE)) <= 1),
  QIBCLASSID CHAR(4) CHECK (octet_length(rtrim(QIBCLASSID)) <= 4),
  PRIMARY KEY (NODELIST, NODE)
);

CREATE INDEX tnodelst_node ON q7srv.tnodelst (NODE);

-- Status of every managed system and server the hub knows.
CREATE TABLE q7srv.inodests (
  NODE VARCHAR(32) NOT NULL CHECK (octet_length(NODE) <= 32),
  THRUNODE VARCHAR(32) CHECK (octet_length(THRUNODE) <= 32),
  Q7ONLINE CHAR(1) CHECK (octet_length(rtrim(Q7ONLINE)) <= 1),
  ORIGINNODE VARCHAR(32) CHECK (octet_length(ORIGINNODE) <= 32),
  PRODUCT CHAR(2) CHECK (octet_length(rtrim(PRODUCT)) <= 2),
  AFFINITIES VARCHAR(43) CHECK (octet_length(AFFINITIES) <= 43),
  PRIMARY KEY (NODE)
);

-- Situation status history: one row per status change, oldest first.
CREATE TABLE q7srv.tsitstsh (
  SITNAME VARCHAR(32) NOT NULL CHECK (octet_length(SITNAME) <= 32),
  ORIGINNODE VARCHAR(32) CHECK (octet_length(ORIGINNODE) <= 32),
  ATOMIZE CHAR(128) CHECK (octet_length(rtrim(ATOMIZE)) <= 128),
  TYPE CHAR(1) CHECK (octet_length(rtrim(TYPE)) <= 1),
  DELTASTAT CHAR(1) CHECK (octet_length(rtrim(DELTASTAT)) <= 1),
  RESULTS VARCHAR(4096) CHECK (octet_length(RESULTS) <= 4096),
  LCLTMSTMP CHAR(16) CHECK (octet_length(rtrim(LCLTMSTMP)) <= 16),
  GBLTMSTMP CHAR(16) CHECK (octet_length(rtrim(GBLTMSTMP)) <= 16),
  LOCFLAG CHAR(2) CHECK (octet_length(rtrim(LOCFLAG)) <= 2),
  NODE VARCHAR(32) CHECK (octet_length(NODE) <= 32),
  -- The order of the rows (SQLite's rowid): the latest of a situation is the current one.
  ROWSEQ BIGSERIAL NOT NULL
);

CREATE INDEX tsitstsh_sit ON q7srv.tsitstsh (SITNAME, ORIGINNODE, ATOMIZE);

-- Current situation status: the latest row of each situation, origin and atomize value.
CREATE VIEW q7srv.isitstsh AS
  SELECT SITNAME, ORIGINNODE, ATOMIZE, TYPE, DELTASTAT, RESULTS, LCLTMSTMP, GBLTMSTMP, LOCFLAG, NODE
  FROM (SELECT DISTINCT ON (SITNAME, ORIGINNODE, ATOMIZE) *
        FROM q7srv.tsitstsh ORDER BY SITNAME, ORIGINNODE, ATOMIZE, ROWSEQ DESC) AS T;

-- Activation and deactivation requests of situations and policies.
CREATE TABLE q7srv.tobjaccl (
  OBJNAME VARCHAR(32) CHECK (octet_length(OBJNAME) <= 32),
  OBJCLASS CHAR(4) CHECK (octet_length(rtrim(OBJCLASS)) <= 4),
  NODEL VARCHAR(32) CHECK (octet_length(NODEL) <= 32),
  OPERATION CHAR(1) CHECK (octet_length(rtrim(OPERATION)) <= 1),
  LSTUSRPRF VARCHAR(16) CHECK (octet_length(LSTUSRPRF) <= 16),
  QIBCLASSID CHAR(4) CHECK (octet_length(rtrim(QIBCLASSID)) <= 4),
  LSTDATE CHAR(16) CHECK (octet_length(rtrim(LSTDATE)) <= 16)
);

-- The command log: every command sent through a command table, oldest first.
CREATE TABLE q7srv.cmdlog (
  CMDID SERIAL PRIMARY KEY,
  WRITETIME CHAR(16) DEFAULT (CAST((CAST(EXTRACT(YEAR FROM now() AT TIME ZONE 'UTC') AS INTEGER) - 1900) / 100 AS TEXT) || to_char(now() AT TIME ZONE 'UTC', 'YYMMDDHH24MISS') || '000'),
  TABL_NAME VARCHAR(8) NOT NULL CHECK (octet_length(TABL_NAME) <= 8),
  USERID VARCHAR(16) CHECK (octet_length(USERID) <= 16),
  ACTSECURE VARCHAR(10) CHECK (octet_length(ACTSECURE) <= 10),
  CLCMD VARCHAR(4096) CHECK (octet_length(CLCMD) <= 4096)
);

-- Command table: a select on it is a command, logged in "Q7SRV.CMDLOG" and answered by its log row.
CREATE VIEW q7srv.clactlcl AS
  SELECT CMDID, WRITETIME, ACTSECURE, CLCMD FROM q7srv.cmdlog WHERE TABL_NAME = 'CLACTLCL';

-- Command table: a select on it is a command, logged in q7srv.cmdlog and answered by its log row.
CREATE VIEW q7srv.clactrmt AS
  SELECT CMDID, WRITETIME, ACTSECURE, CLCMD FROM q7srv.cmdlog WHERE TABL_NAME = 'CLACTRMT';

-- Templates of each situation, with the state a match gives.
CREATE TABLE q7srv.ttmplsit (
  NAME VARCHAR(32) NOT NULL CHECK (octet_length(NAME) <= 32),
  TEMPLATE VARCHAR(32) NOT NULL CHECK (octet_length(TEMPLATE) <= 32),
  STATE VARCHAR(38) CHECK (octet_length(STATE) <= 38),
  PRIMARY KEY (NAME, TEMPLATE)
);

-- Managed objects of each template and the nodes or lists (comma-separated) they run on.
CREATE TABLE q7srv.tmanobjs (
  NAME VARCHAR(55) NOT NULL CHECK (octet_length(NAME) <= 55),
  NODE VARCHAR(1024) CHECK (octet_length(NODE) <= 1024),
  TEMPLATE VARCHAR(32) NOT NULL CHECK (octet_length(TEMPLATE) <= 32),
  PRIMARY KEY (TEMPLATE, NAME)
);

-- The hub's current time.
CREATE VIEW q7srv.utctime AS SELECT CAST(CAST((CAST(EXTRACT(YEAR FROM now() AT TIME ZONE 'UTC') AS INTEGER) - 1900) / 100 AS TEXT) || to_char(now() AT TIME ZONE 'UTC', 'YYMMDDHH24MISS') || '000' AS CHAR(16)) AS TIMESTAMP;

-- Applications the servers run.
CREATE TABLE system.sysappls (
  APPL_NAME VARCHAR(8) NOT NULL CHECK (octet_length(APPL_NAME) <= 8),
  VERSION VARCHAR(10) CHECK (octet_length(VERSION) <= 10),
  LEVEL VARCHAR(2) CHECK (octet_length(LEVEL) <= 2),
  TIMESTAMP CHAR(16) CHECK (octet_length(rtrim(TIMESTAMP)) <= 16),
  PRIMARY KEY (APPL_NAME)
);

-- Tables of each application.
CREATE TABLE system.systables (
  APPL_NAME VARCHAR(8) NOT NULL CHECK (octet_length(APPL_NAME) <= 8),
  TABL_NAME VARCHAR(32) NOT NULL CHECK (octet_length(TABL_NAME) <= 32),
  PRIMARY KEY (APPL_NAME, TABL_NAME)
);

-- Users of the hub and their Argon2id password hashes. Never reachable through SQL requests.
CREATE TABLE system.users (
  USERID VARCHAR(16) NOT NULL CHECK (octet_length(USERID) <= 16),
  HASH VARCHAR(128) NOT NULL CHECK (octet_length(HASH) <= 128),
  CREATED CHAR(16) CHECK (octet_length(rtrim(CREATED)) <= 16),
  PRIMARY KEY (USERID)
);

-- Settings of the data server. VALIDATE: YES checks the password of every private path.
CREATE TABLE system.settings (
  NAME VARCHAR(32) NOT NULL CHECK (octet_length(NAME) <= 32),
  VALUE VARCHAR(256) CHECK (octet_length(VALUE) <= 256),
  PRIMARY KEY (NAME)
);

INSERT INTO system.settings (NAME, VALUE) VALUES ('VALIDATE', 'YES'), ('SCHEMA_VERSION', '1');

-- Demo application: disks of each managed system.
CREATE TABLE demo.disk (
  ORIGINNODE VARCHAR(32) NOT NULL CHECK (octet_length(ORIGINNODE) <= 32),
  MOUNTPT VARCHAR(256) NOT NULL CHECK (octet_length(MOUNTPT) <= 256),
  SIZEMB INTEGER,
  USEDMB INTEGER,
  STATE INTEGER,
  TIMESTAMP CHAR(16) CHECK (octet_length(rtrim(TIMESTAMP)) <= 16),
  PRIMARY KEY (ORIGINNODE, MOUNTPT)
);

-- History of DEMO.DISK.
CREATE TABLE demo.disk_h (
  WRITETIME CHAR(16) NOT NULL CHECK (octet_length(rtrim(WRITETIME)) <= 16),
  ORIGINNODE VARCHAR(32) NOT NULL CHECK (octet_length(ORIGINNODE) <= 32),
  MOUNTPT VARCHAR(256) NOT NULL CHECK (octet_length(MOUNTPT) <= 256),
  SIZEMB INTEGER,
  USEDMB INTEGER,
  STATE INTEGER,
  TIMESTAMP CHAR(16) CHECK (octet_length(rtrim(TIMESTAMP)) <= 16)
);

-- Demo application: processes of each managed system.
CREATE TABLE demo.process (
  ORIGINNODE VARCHAR(32) NOT NULL CHECK (octet_length(ORIGINNODE) <= 32),
  PID INTEGER NOT NULL,
  NAME VARCHAR(64) CHECK (octet_length(NAME) <= 64),
  USERNAME CHAR(64) CHECK (octet_length(rtrim(USERNAME)) <= 64),
  CPUPCT INTEGER,
  MEMKB INTEGER,
  TIMESTAMP CHAR(16) CHECK (octet_length(rtrim(TIMESTAMP)) <= 16),
  PRIMARY KEY (ORIGINNODE, PID)
);

-- History of DEMO.PROCESS.
CREATE TABLE demo.process_h (
  WRITETIME CHAR(16) NOT NULL CHECK (octet_length(rtrim(WRITETIME)) <= 16),
  ORIGINNODE VARCHAR(32) NOT NULL CHECK (octet_length(ORIGINNODE) <= 32),
  PID INTEGER NOT NULL,
  NAME VARCHAR(64) CHECK (octet_length(NAME) <= 64),
  USERNAME CHAR(64) CHECK (octet_length(rtrim(USERNAME)) <= 64),
  CPUPCT INTEGER,
  MEMKB INTEGER,
  TIMESTAMP CHAR(16) CHECK (octet_length(rtrim(TIMESTAMP)) <= 16)
);

INSERT INTO system.sysappls (APPL_NAME, VERSION, LEVEL, TIMESTAMP) VALUES
  ('Q7SRV', '06.30.00', '00', '1261201000000000'),
  ('SYSTEM', '06.30.00', '00', '1261201000000000'),
  ('DEMO', '01.00.00', '00', '1261201000000000');
INSERT INTO system.systables (APPL_NAME, TABL_NAME) VALUES
  ('Q7SRV', 'TNODELST'), ('Q7SRV', 'INODESTS'), ('Q7SRV', 'TSITSTSH'), ('Q7SRV', 'ISITSTSH'),
  ('Q7SRV', 'TOBJACCL'), ('Q7SRV', 'CLACTLCL'), ('Q7SRV', 'CLACTRMT'), ('Q7SRV', 'TTMPLSIT'),
  ('Q7SRV', 'TMANOBJS'), ('Q7SRV', 'UTCTIME'), ('SYSTEM', 'SYSAPPLS'), ('SYSTEM', 'SYSTABLES'),
  ('DEMO', 'DISK'), ('DEMO', 'PROCESS');
COMMENT ON COLUMN q7srv.tsitstsh.atomize IS 'NCHAR';
COMMENT ON COLUMN demo.process.username IS 'NCHAR';
COMMENT ON COLUMN demo.process_h.username IS 'NCHAR';

-- Client statements: every table and view of the applications, nothing of the data
-- server's own tables; tables made later by the owner in these schemas are granted too.
GRANT USAGE ON SCHEMA q7srv, system, demo TO websql_client;
GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA q7srv, demo TO websql_client;
GRANT USAGE ON ALL SEQUENCES IN SCHEMA q7srv, demo TO websql_client;
GRANT SELECT ON system.sysappls, system.systables TO websql_client;
ALTER DEFAULT PRIVILEGES IN SCHEMA q7srv, demo GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO websql_client;
ALTER DEFAULT PRIVILEGES IN SCHEMA q7srv, demo GRANT USAGE ON SEQUENCES TO websql_client;
REVOKE ALL ON system.users, system.settings FROM PUBLIC, websql_client;
COMMIT;
