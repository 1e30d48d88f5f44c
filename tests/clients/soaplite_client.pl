#!/usr/bin/perl
# Calls a live hub's SOAP service through SOAP::Lite, the way its users write document
# style calls: the service address, the methods' namespace as the default namespace, and
# named elements (texts typed as strings: untyped, SOAP::Lite sends non-ASCII text as
# base64).
#
# Arguments: the description's address (.../soap/?wsdl), user, password, a tag that keeps
# this client's rows apart. Prints one line per answer (see README.md in this folder).
use strict;
use warnings;
use utf8;
use SOAP::Lite;

binmode STDOUT, ':encoding(UTF-8)';
my ($wsdl, $user, $password, $tag) = @ARGV;
(my $address = $wsdl) =~ s/\?wsdl$//i;
my $text = "Gr\x{fc}\x{df}e \x{6771}\x{4eac}";

my $service = SOAP::Lite->proxy($address, timeout => 120)->default_ns('urn:websql:methods')->on_action(sub { '""' });
$service->on_fault(sub { my ($soap, $answer) = @_; die 'transport: ' . $soap->transport->status . "\n" unless ref $answer; $answer });

sub element { my ($name, $value) = @_; SOAP::Data->name($name => $value)->type('string') }

sub call {
  my ($method, @elements) = @_;
  return $service->call($method, element(userid => $user), element(password => $password),
                        map { element(@$_) } @elements);
}

sub rows { my ($answer) = @_; return $answer->fault ? () : $answer->valueof('//TABLE/DATA/ROW') }

my $answer = call('QW_Get', [table => 'Q7SRV.TNODELST'], [column => 'NODE'], [filter => 'NODELIST;EQ;E2E_List']);
print "GET $_->{Node}\n" for rows($answer);
$answer = call('QW_SQL', [table => 'Q7SRV.TNODELST'],
               [sql => qq{INSERT INTO Q7SRV.TNODELST (NODE, NODELIST, AFFINITIES) VALUES ("${tag}_N", "$text $tag", "")}]);
print 'SQL ', $answer->dataof('//TABLE')->attr->{name}, "\n" unless $answer->fault;
$answer = call('QW_Get', [table => 'Q7SRV.TNODELST'], [column => 'NODELIST'], [filter => "NODE;EQ;${tag}_N"]);
print "READ $_->{Node_List}\n" for rows($answer);
$answer = call('QW_Alert', [name => "${tag}_Sit"], [source => 'E2E_N01'], [data => $text]);
print "ALERT RC=$_->{RC}\n" for rows($answer);
$answer = call('QW_Get', [table => 'Q7SRV.TSITSTSH'], [column => 'RESULTS'], [filter => "SITNAME;EQ;${tag}_Sit"]);
print "RESULTS $_->{Results}\n" for rows($answer);
$answer = call('QW_WTO', [data => $text], [severity => '2'], [category => $tag]);
print "WTO $_->{Command}\n" for rows($answer);
$answer = call('QW_Get', [table => 'Q7SRV.TNODELST'], [column => 'NOPE']);
print $answer->fault ? 'FAULT ' . $answer->faultcode . '|' . $answer->faultstring . "\n" : "NO FAULT\n";
