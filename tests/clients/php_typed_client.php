<?php
// Reads typed values through PHP's SoapClient from the typed service descriptions
// (...?wsdl&table=NAME). Arguments: the service address (.../soap/), user, password, a tag
// that keeps this client's rows apart. Prints one line per answer (see README.md here).
$text = "Gr\u{fc}\u{df}e \u{6771}\u{4eac}";
[, $address, $user, $password, $tag] = $argv;
$options = ["cache_wsdl" => WSDL_CACHE_NONE, "features" => SOAP_SINGLE_ELEMENT_ARRAYS, "exceptions" => true];
$process = new SoapClient($address . "?wsdl&table=DEMO.PROCESS", $options);
$lists = new SoapClient($address . "?wsdl&table=Q7SRV.TNODELST", $options);
$login = ["userid" => $user, "password" => $password];

// The rows of an answer's tables, those inside a meta method's frames (XML elements) too
// (SOAP_SINGLE_ELEMENT_ARRAYS: TABLE, XML and ROW are always lists).
function rows($answer) {
  $out = [];
  foreach ($answer->TABLE ?? [] as $table) {
    foreach ($table->DATA->ROW ?? [] as $row) $out[] = $row;
  }
  foreach ($answer->XML ?? [] as $frame) $out = array_merge($out, rows($frame));
  return $out;
}

foreach (rows($process->QW_Get($login + ["table" => "DEMO.PROCESS", "target" => "Primary:web1:LZ"])) as $row) {
  // PHP gives xsd:decimal as its exact text.
  $typed = is_int($row->Process_ID) && is_int($row->Memory_KB) && is_string($row->CPU_Percent);
  echo "PROC ", $row->Process_Name, " ", $row->Process_ID + 1, " ", $row->CPU_Percent, $typed ? "" : " UNTYPED", "\n";
}
$sql = sprintf('INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, AFFINITIES) VALUES ("%s_N", "%s %s", "")', $tag, $text, $tag);
foreach ($lists->QW_SQL($login + ["table" => "Q7SRV.TNODELST", "sql" => $sql])->TABLE as $table) {
  echo "SQL ", $table->name, "\n";
}
foreach (rows($lists->QW_Get($login + ["table" => "Q7SRV.TNODELST", "column" => ["NODELIST"],
                                       "filter" => ["NODE;EQ;{$tag}_N"]])) as $row) {
  echo "READ ", $row->Node_List, "\n";
}
$answer = $process->QW_Export($login + ["filename" => "$tag.xml", "request" => [
    ["id" => "p", "QW_Get" => ["table" => "DEMO.PROCESS", "target" => "Primary:web1:LZ", "column" => ["PID", "CPUPCT"]]]]]);
$sum = 0;
foreach (rows($answer) as $row) $sum += $row->Process_ID;
$ids = array_map(fn($frame) => $frame->ID . " ", $answer->XML ?? []);
echo "EXPORT ", implode("", $ids), $sum, "\n";
